// The dialogs of Split, Merge and Stamp, offscreen.
#include "commands/DlgSplit.h"
#include "commands/DlgStamp.h"

#include "nav/HistComboBox.h"
#include "support/ScriptedMsgService.h"
#include "support/TempStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// One selected file of the given byte size, with the segment size given as a number and a unit
// index.
DlgSplit::Settings OneFile(quint64 size, quint64 number, int unit) {
    DlgSplit::Settings s;
    s.fileSize = size;
    s.sizeNumber = number;
    s.unit = unit;
    return s;
}

}  // namespace

TEST(DlgSplit, ResultLineFollowsSizeUnitAndFractions) {
    TempStore store;
    DlgSplit dlg(Cmd::Split, "/src", {"big.iso"}, "/dst", OneFile(2500000, 1, splitmerge::kMB), nullptr, nullptr,
                 store.get());
    // 1 MB segments are 1048576 bytes: two fill 2097152, and 2500000 minus that leaves a last
    // segment of 402848, three in all.
    EXPECT_EQ(dlg.ResultLine()->text(), QStringLiteral("3 segment(s) (Last segment: 402848 bytes)"));
    EXPECT_TRUE(dlg.OkButton()->isEnabled());

    // The byte size carries over to the new unit.
    dlg.UnitBox()->setCurrentIndex(splitmerge::kKB);
    EXPECT_EQ(dlg.SizeBox()->currentText(), QStringLiteral("1024"));
    EXPECT_EQ(dlg.ShownBytes(), std::optional<quint64>(1048576));

    // One segment cannot be split; neither can a size that needs over 999.
    dlg.SizeBox()->setEditText(QStringLiteral("2500000"));
    dlg.UnitBox()->setCurrentIndex(splitmerge::kBytes);
    // The text is set again after the unit change, since the change rewrites the size box; 2500000
    // bytes is the whole file, one segment, so OK is disabled.
    dlg.SizeBox()->setEditText(QStringLiteral("2500000"));
    EXPECT_EQ(dlg.ResultLine()->text(), QStringLiteral("1 segment"));
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    // 2000-byte segments would need 1250 pieces, above the 999 limit.
    dlg.SizeBox()->setEditText(QStringLiteral("2000"));
    EXPECT_EQ(dlg.ResultLine()->text(), QStringLiteral("Cannot split"));
    EXPECT_FALSE(dlg.OkButton()->isEnabled());

    DlgSplit ten(Cmd::Split, "/src", {"ten"}, "/dst", OneFile(10, 1, splitmerge::kMB), nullptr, nullptr, store.get());
    // Splitting ten bytes in three rounds up to 4-byte segments in the bytes unit: 4, 4 and a last
    // one of 2.
    ten.ChooseFraction(3);
    EXPECT_EQ(ten.SizeBox()->currentText(), QStringLiteral("4"));
    EXPECT_EQ(ten.UnitBox()->currentIndex(), splitmerge::kBytes);
    EXPECT_EQ(ten.ResultLine()->text(), QStringLiteral("3 segment(s) (Last segment: 2 bytes)"));
}

TEST(DlgSplit, FreeSpaceProposesPiecesUnlessTheSizeWasChanged) {
    TempStore store;
    DlgSplit dlg(Cmd::Split, "/src", {"big.iso"}, "/dst", OneFile(2500000, 1, splitmerge::kMB), nullptr, nullptr,
                 store.get());
    // Free space of 1000000 becomes the proposed segment size: two full pieces and a last of
    // 500000.
    dlg.SetFreeSpace(1000000);
    EXPECT_EQ(dlg.ShownBytes(), std::optional<quint64>(1000000));
    EXPECT_EQ(dlg.ResultLine()->text(), QStringLiteral("3 segment(s) (Last segment: 500000 bytes)"));

    DlgSplit edited(Cmd::Split, "/src", {"big.iso"}, "/dst", OneFile(2500000, 1, splitmerge::kMB), nullptr, nullptr,
                    store.get());
    // Once the size is edited by hand, SetFreeSpace leaves it at 512 KB.
    edited.UnitBox()->setCurrentIndex(splitmerge::kKB);
    edited.SizeBox()->setEditText(QStringLiteral("512"));
    edited.SetFreeSpace(1000000);
    EXPECT_EQ(edited.ShownBytes(), std::optional<quint64>(512 * 1024));
}

TEST(DlgSplit, FolderAndMergeSelections) {
    TempStore store;
    DlgSplit::Settings folder;
    folder.oneFolder = true;
    // A single folder cannot be split: the label says so and OK stays disabled.
    DlgSplit f(Cmd::Split, "/src", {"photos"}, "/dst", folder, nullptr, nullptr, store.get());
    EXPECT_EQ(f.SelectionLabel()->text(), QStringLiteral("Cannot split a folder!"));
    EXPECT_FALSE(f.OkButton()->isEnabled());

    // Merge from a .001 piece shows the name without that suffix, has no size box, and after
    // accept yields a Merge record for /dst with that name as mask.
    DlgSplit m(Cmd::Merge, "/src", {"data.zip.001"}, "/dst", DlgSplit::Settings(), nullptr, nullptr, store.get());
    EXPECT_EQ(m.SelectionLabel()->text(), QStringLiteral("data.zip"));
    EXPECT_EQ(m.NameBox()->currentText(), QStringLiteral("data.zip"));
    EXPECT_EQ(m.SizeBox(), nullptr);
    EXPECT_TRUE(m.OkButton()->isEnabled());
    m.accept();
    std::unique_ptr<FileOpData> d = m.TakeData();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, FileOp::Merge);
    EXPECT_EQ(d->destination, "/dst");
    EXPECT_EQ(d->nameMask, "data.zip");
    EXPECT_TRUE(m.EngineOptions().merge);
}

TEST(DlgSplit, OkFillsTheRecordAndRefusesSizeZero) {
    TempStore store;
    ScriptedMsgService msgs;
    DlgSplit::Settings zero;
    zero.sizeNumber = 0;
    // Size zero with two files: no preview, and accept shows one message and gives no record.
    DlgSplit dlg(Cmd::Split, "/src", {"a.bin", "b.bin"}, "", zero, nullptr, nullptr, store.get());
    EXPECT_TRUE(dlg.ResultLine()->text().isEmpty());  // no one file: no preview
    dlg.accept();
    EXPECT_FALSE(dlg.TakeData());
    ASSERT_EQ(msgs.Shown().size(), 1u);

    DlgSplit::Settings s;
    s.sizeNumber = 10;
    s.unit = splitmerge::kMB;
    // An empty destination puts the pieces beside the sources; 10 MB is 10 << 20 bytes.
    DlgSplit ok(Cmd::Split, "/src", {"a.bin", "b.bin"}, "", s, nullptr, nullptr, store.get());
    ok.ChecksumBox()->setChecked(false);
    ok.accept();
    std::unique_ptr<FileOpData> d = ok.TakeData();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, FileOp::Split);
    EXPECT_EQ(d->destination, "/src");  // no other folder: beside the sources
    EXPECT_EQ(ok.EngineOptions().segmentSize, 10u << 20);
    EXPECT_FALSE(ok.EngineOptions().checksum);
}

TEST(DlgStamp, IncludeSubfoldersOnlyWhereThereAreFolders) {
    TempStore store;
    struct Case {
        int files, folders;
        bool enabled;
    } cases[] = {{1, 0, false}, {3, 0, false}, {0, 1, true}, {2, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " files, " << c.folders << " folders");
        DlgStamp::Settings s;
        s.files = c.files;
        s.folders = c.folders;
        s.subfolders = true;
        DlgStamp dlg("/src", {"a"}, s, stamp::LocaleFormat(), nullptr, nullptr, store.get());
        EXPECT_EQ(dlg.SubfoldersBox()->isEnabled(), c.enabled);
        // Greyed, the stored choice stays as it was for the next selection.
        EXPECT_TRUE(dlg.SubfoldersBox()->isChecked());
    }
}

TEST(DlgStamp, CreatedIsShownDisabledAndTextsAreChecked) {
    TempStore store;
    stamp::LocaleFormat f;  // MM/DD/YYYY, 24-hour clock
    DlgStamp::Settings s;
    s.files = 1;
    s.folders = 1;
    DlgStamp dlg("/src", {"a", "b"}, s, f, nullptr, nullptr, store.get());
    // Created stays off and disabled, its tooltip giving the refusal text.
    EXPECT_FALSE(dlg.CreatedBox()->isEnabled());
    EXPECT_FALSE(dlg.CreatedBox()->isChecked());
    EXPECT_EQ(dlg.CreatedBox()->toolTip(), stamp::CreatedRefusal());
    EXPECT_EQ(dlg.DateHint()->text(), QStringLiteral("MM/DD/YYYY"));
    EXPECT_EQ(dlg.TimeHint()->text(), QStringLiteral("HH:mm:ss"));

    ScriptedMsgService msgs;
    // 13 in the month place of MM/DD/YYYY is refused with the month message and no record.
    dlg.DateBox()->setEditText(QStringLiteral("13/01/2024"));
    dlg.accept();
    EXPECT_FALSE(dlg.TakeData());
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("The month you have entered is invalid or out of range."));

    // A valid date: the question naming both counts; No keeps the dialog open.
    dlg.DateBox()->setEditText(QStringLiteral("01/13/2024"));
    // With No answered the confirmation naming both counts is shown but no record is made; Yes
    // yields the date 2024-01-13 with no time and no created change.
    msgs.Answer(IDNO);
    dlg.accept();
    ASSERT_EQ(msgs.Shown().size(), 2u);
    EXPECT_EQ(msgs.Shown()[1].text,
              QStringLiteral("Are you sure you want to change the time stamp of 1 file(s) and 1 folder(s)?"));
    EXPECT_FALSE(dlg.TakeData());
    msgs.Answer(IDYES);
    dlg.accept();
    ASSERT_TRUE(dlg.TakeData());
    EXPECT_EQ(dlg.EngineOptions().date, (stamp::Date{2024, 1, 13}));
    EXPECT_FALSE(dlg.EngineOptions().time);
    EXPECT_FALSE(dlg.EngineOptions().created);
}
