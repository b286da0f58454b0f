/*
 * Turns a message request into a modal QMessageBox and maps the user's choice back to the
 * request's button ids. The flag bits pick the icon and the buttons; mark-up text is escaped, then
 * its known tags are rebuilt as rich text, and its links report their number through the request's
 * callback. A request from another thread, or without a QApplication, gets the default answer at
 * once.
 */
#include "ui/MsgBoxService.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

namespace {

QMessageBox::Icon IconOf(unsigned flags) {
    // Only the icon bits are compared, so button bits in the same word never change the icon; any
    // other value shows none.
    switch (flags & MB_ICONMASK) {
        case MB_ICONERROR: return QMessageBox::Critical;
        case MB_ICONQUESTION: return QMessageBox::Question;
        case MB_ICONEXCLAMATION: return QMessageBox::Warning;
        case MB_ICONINFORMATION: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButton ButtonOf(int id) {
    switch (id) {
        case IDOK: return QMessageBox::Ok;
        case IDCANCEL: return QMessageBox::Cancel;
        case IDABORT: return QMessageBox::Abort;
        case IDRETRY: return QMessageBox::Retry;
        case IDIGNORE: return QMessageBox::Ignore;
        case IDYES: return QMessageBox::Yes;
        case IDNO: return QMessageBox::No;
        default: return QMessageBox::NoButton;
    }
}

}  // namespace

QString MsgBoxService::MarkupToHtml(const QString& markup) {
    // Escaping first means a tag not listed below shows literally, and only the exact lower-case
    // forms are restored.
    QString html = markup.toHtmlEscaped();
    // The tags arrive escaped; turn the known ones back into rich text.
    static const QRegularExpression link(QStringLiteral("&lt;a([1-9]?)&gt;(.*?)&lt;/a\\1&gt;"),
                                         QRegularExpression::DotMatchesEverythingOption);
    // For example, <a2>here</a2> becomes a link whose number is 2; the back-reference needs the
    // closing tag to carry the same digit, and the lazy match keeps two links on one line apart.
    html.replace(link, QStringLiteral("<a href=\"vltrn:\\1\">\\2</a>"));
    html.replace(QStringLiteral("&lt;b&gt;"), QStringLiteral("<b>"));
    html.replace(QStringLiteral("&lt;/b&gt;"), QStringLiteral("</b>"));
    html.replace(QStringLiteral("&lt;br&gt;"), QStringLiteral("<br>"));
    html.replace(QStringLiteral("&lt;t&gt;"), QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"));
    html.replace(QStringLiteral("&lt;green&gt;"), QStringLiteral("<span style=\"color:#008000\">"));
    html.replace(QStringLiteral("&lt;/green&gt;"), QStringLiteral("</span>"));
    html.replace(QStringLiteral("&lt;red&gt;"), QStringLiteral("<span style=\"color:#c00000\">"));
    html.replace(QStringLiteral("&lt;/red&gt;"), QStringLiteral("</span>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

MsgAnswer MsgBoxService::Show(const MsgRequest& r) {
    // The default answer comes from the flags, and a box that cannot be shown returns it
    // unchanged.
    MsgAnswer answer{MsgDefaultAnswer(r.flags), false};
    // Message boxes exist only on the GUI thread; workers ask through it.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return answer;

    QMessageBox box(qobject_cast<QWidget*>(r.parent));
    box.setWindowTitle(r.title.isEmpty() ? QStringLiteral("Veltrane") : r.title);
    box.setIcon(IconOf(r.flags));
    if (r.markup) {
        box.setTextFormat(Qt::RichText);
        box.setText(MarkupToHtml(r.text));
        // The label is found by the object name QMessageBox gives it; if none is found, links are
        // not handled here.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            label->setOpenExternalLinks(false);
            label->setTextInteractionFlags(Qt::TextBrowserInteraction);
            QObject::connect(label, &QLabel::linkActivated, &box, [&r](const QString& href) {
                // mid(6) drops the six-character scheme prefix added in MarkupToHtml, so the link
                // from <a2> yields 2 and an unnumbered <a> yields 0.
                if (r.onLink) r.onLink(href.mid(6).toInt());
            });
        }
    } else {
        box.setTextFormat(Qt::PlainText);
        box.setText(r.text);
    }
    const QList<int> ids = MsgButtons(r.flags);
    for (int id : ids) {
        QPushButton* b = box.addButton(ButtonOf(id));
        if (id == answer.button) box.setDefaultButton(b);
    }
    // Escape counts as Cancel only when Cancel is among the buttons.
    if (ids.contains(IDCANCEL)) box.setEscapeButton(ButtonOf(IDCANCEL));
    QCheckBox* check = nullptr;
    if (r.dontShowBox) {
        check = new QCheckBox(ResStr(61002), &box);
        box.setCheckBox(check);
    }
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    // A close that matches no listed button counts as Cancel, even when Cancel was not offered,
    // until the check below.
    answer.button = IDCANCEL;
    for (int id : ids)
        if (ButtonOf(id) == clicked) answer.button = id;
    // A box without Cancel closed by the window manager answers its only button.
    if (!box.clickedButton() && !ids.contains(IDCANCEL)) answer.button = ids.front();
    // Without the check box, or with it left clear, dontShowAgain is false.
    answer.dontShowAgain = check && check->isChecked();
    return answer;
}
