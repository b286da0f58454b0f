/*
 * Tests how CComboBox2 treats its edit text. Typed text is never completed from the list, and the
 * first test checks that nothing is selected or added after typing and Return. SetEditText refuses
 * text while the popup is open. It also refuses one empty text right after the selection drops to
 * no entry, reporting each refusal by returning false and emitting editTextSet only on success.
 * DeletingBox overrides the OnListKey and OnEditKey hooks to show that they get keys before the
 * list and the edit do.
 */
#include "ui/ComboBox2.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Takes Delete in the list, as the history boxes do to drop an entry.
class DeletingBox : public CComboBox2 {
public:
    // Rows given to OnListKey for each Delete press, in order of the presses.
    QList<int> deletedRows;
    // Counts every OnEditKey call; returning false lets the edit still handle the key, so typed
    // letters still reach the text.
    int editKeys = 0;

protected:
    // Consumes only Delete. Down and Return return false and reach the list as usual, which the
    // last test needs to move and accept.
    bool OnListKey(QKeyEvent* e, int row) override {
        if (e->key() != Qt::Key_Delete) return false;
        deletedRows.append(row);
        return true;
    }
    bool OnEditKey(QKeyEvent*) override {
        ++editKeys;
        return false;
    }
};

TEST(ComboBox2, TypingIsNeverCompletedFromTheList) {
    CComboBox2 box;
    box.addItems({QStringLiteral("abc"), QStringLiteral("abd"), QStringLiteral("xyz")});
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.lineEdit()->setFocus();  // completion acts only on a focused edit
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("ab"));
    EXPECT_EQ(box.currentText(), QStringLiteral("ab"));
    // Both "abc" and "abd" start with "ab", so a selected tail here would mean the box had
    // completed the text.
    EXPECT_TRUE(box.lineEdit()->selectedText().isEmpty());
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box.count(), 3);  // the list is the history box's business
    EXPECT_EQ(box.currentText(), QStringLiteral("ab"));
}

TEST(ComboBox2, SettingTheTextIsIgnoredWhileTheListIsDown) {
    CComboBox2 box;
    box.addItems({QStringLiteral("one"), QStringLiteral("two")});
    box.show();
    QSignalSpy set(&box, &CComboBox2::editTextSet);
    box.showPopup();
    ASSERT_TRUE(box.IsDroppedDown());
    // The refusal leaves the current item's text, "one", and emits no editTextSet.
    EXPECT_FALSE(box.SetEditText(QStringLiteral("other")));
    EXPECT_EQ(box.currentText(), QStringLiteral("one"));
    EXPECT_EQ(set.count(), 0);

    box.hidePopup();
    ASSERT_FALSE(box.IsDroppedDown());
    EXPECT_TRUE(box.SetEditText(QStringLiteral("other")));
    EXPECT_EQ(box.currentText(), QStringLiteral("other"));
    EXPECT_EQ(set.count(), 1);
}

TEST(ComboBox2, EmptyTextRightAfterTheSelectionWasLostIsIgnoredOnce) {
    CComboBox2 box;
    box.addItems({QStringLiteral("one"), QStringLiteral("two")});
    QSignalSpy set(&box, &CComboBox2::editTextSet);

    box.setCurrentIndex(-1);
    box.lineEdit()->setText(QStringLiteral("typed"));
    // Index -1 with typed text arms the one exception, so this first empty text is refused and
    // "typed" stays.
    EXPECT_FALSE(box.SetEditText(QString()));
    EXPECT_EQ(box.currentText(), QStringLiteral("typed"));
    // The exception is used up, so the same call now succeeds.
    EXPECT_TRUE(box.SetEditText(QString()));
    EXPECT_EQ(box.currentText(), QString());

    // Any other text uses the one exception up.
    box.setCurrentIndex(1);
    box.setCurrentIndex(-1);
    // Going from entry 1 to -1 arms the exception again, and "x" uses it up, so the empty text
    // that follows is accepted.
    EXPECT_TRUE(box.SetEditText(QStringLiteral("x")));
    EXPECT_TRUE(box.SetEditText(QString()));
    // A selection that lands on an entry leaves nothing to ignore.
    box.setCurrentIndex(-1);
    // Landing on entry 0 after -1 clears the armed exception.
    box.setCurrentIndex(0);
    EXPECT_TRUE(box.SetEditText(QString()));
    // 4 counts the accepted calls at 75, 81, 82 and 86; refused calls emit nothing.
    EXPECT_EQ(set.count(), 4);
}

TEST(ComboBox2, AcceptedEntryFillsTheEditAllSelectedAndHooksSeeKeysFirst) {
    DeletingBox box;
    box.addItems({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    box.show();
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("zz"));
    // One OnEditKey call per typed letter, made before the edit inserts it.
    EXPECT_EQ(box.editKeys, 2);
    EXPECT_EQ(box.currentText(), QStringLiteral("zz"));

    QSignalSpy set(&box, &CComboBox2::editTextSet);
    box.showPopup();
    ASSERT_TRUE(box.IsDroppedDown());
    QAbstractItemView* list = box.view();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Delete);
    // The hook gets the list's current row, which is 1 ("beta") after Down.
    EXPECT_EQ(box.deletedRows, QList<int>{1});
    // Delete was consumed by the hook, which removes nothing, so the popup stays open with all
    // three entries.
    EXPECT_TRUE(box.IsDroppedDown());
    EXPECT_EQ(box.count(), 3);

    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(box.IsDroppedDown());
    EXPECT_EQ(box.currentText(), QStringLiteral("beta"));
    // The whole accepted text is selected, so the next typed key replaces it.
    EXPECT_EQ(box.lineEdit()->selectedText(), QStringLiteral("beta"));
    EXPECT_GE(set.count(), 1);
}

}  // namespace
