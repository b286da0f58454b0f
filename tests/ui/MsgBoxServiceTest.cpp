/*
 * Tests MsgBoxService::Show, which turns a MsgRequest into a modal QMessageBox and returns a
 * MsgAnswer. The answer holds the clicked button's id and the state of the optional "don't show
 * again" check box. It also tests MarkupToHtml, which turns numbered link tags into vltrn: hrefs
 * and escapes everything else, and checks that a link activated in the box reaches the request's
 * onLink. Show blocks until a button is clicked, so each test queues its clicks through
 * WhenBoxOpens before calling Show.
 */
#include "ui/MsgBoxService.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the message box once it is open.
void WhenBoxOpens(std::function<void(QMessageBox*)> act) {
    // The zero-time timer fires inside the modal loop that Show runs, which is the only time the
    // box exists to be clicked.
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return act(box);
        // Re-queues itself on each pass until a visible box is found.
        WhenBoxOpens(act);  // not open yet
    });
}

QAbstractButton* Button(QMessageBox* box, QMessageBox::StandardButton which) {
    return box->button(which);
}

TEST(MsgBoxService, ShowsTextButtonsDefaultAndAnswersTheClickedButton) {
    MsgBoxService service;
    MsgRequest r;
    r.text = QStringLiteral("Restart <now>?");
    // DEFBUTTON2 picks the second of Yes, No and Cancel, which is No.
    r.flags = MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2;
    QString shownText;
    bool noIsDefault = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenBoxOpens([&](QMessageBox* box) {
        shownText = box->text();
        icon = box->icon();
        noIsDefault = box->defaultButton() == Button(box, QMessageBox::No);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Veltrane"));
        EXPECT_EQ(box->checkBox(), nullptr);
        Button(box, QMessageBox::Cancel)->click();
    });
    const MsgAnswer a = service.Show(r);
    EXPECT_EQ(a.button, IDCANCEL);
    EXPECT_EQ(shownText, r.text);  // plain text: the angle brackets stay text
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_TRUE(noIsDefault);
}

TEST(MsgBoxService, DontShowAgainBoxReportsItsState) {
    MsgBoxService service;
    MsgRequest r;
    r.text = QStringLiteral("Note");
    r.flags = MB_OK;
    r.dontShowBox = true;
    WhenBoxOpens([](QMessageBox* box) {
        ASSERT_NE(box->checkBox(), nullptr);
        box->checkBox()->setChecked(true);
        Button(box, QMessageBox::Ok)->click();
    });
    const MsgAnswer a = service.Show(r);
    EXPECT_EQ(a.button, IDOK);
    EXPECT_TRUE(a.dontShowAgain);
}

TEST(MsgBoxService, MarkupLinksReachTheHandler) {
    // Trace: <a2> becomes href "vltrn:2" and </a2> becomes </a>, & is escaped, <b> and <br> are
    // kept, and the newline becomes <br>. In the second check, <a> with no number gives "vltrn:"
    // and the unknown <script> tag is escaped.
    EXPECT_EQ(MsgBoxService::MarkupToHtml(QStringLiteral("See <a2>help</a2> & <b>more</b><br>x\ny")),
              QStringLiteral("See <a href=\"vltrn:2\">help</a> &amp; <b>more</b><br>x<br>y"));
    EXPECT_EQ(MsgBoxService::MarkupToHtml(QStringLiteral("<a>web</a> <script>")),
              QStringLiteral("<a href=\"vltrn:\">web</a> &lt;script&gt;"));

    MsgBoxService service;
    MsgRequest r;
    r.text = QStringLiteral("Read <a1>this</a1>.");
    r.flags = MB_OK;
    r.markup = true;
    int clicked = -1;
    r.onLink = [&](int link) { clicked = link; };
    WhenBoxOpens([](QMessageBox* box) {
        // qt_msgbox_label is the object name QMessageBox gives the label that shows its text.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        // Emitting the label's link signal with the href MarkupToHtml makes for <a1> is what a
        // click on the link does; the handler should get 1.
        Q_EMIT label->linkActivated(QStringLiteral("vltrn:1"));
        Button(box, QMessageBox::Ok)->click();
    });
    service.Show(r);
    EXPECT_EQ(clicked, 1);
}

}  // namespace
