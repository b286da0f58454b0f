/*
 * Maps a help context to a page file name, finds the help folder and opens the page. Show gets the
 * name from PageFor, looks for the file on a MayHang executor lane, and the answer returns through
 * m_receiver to Open, which uses the injected opener or the desktop's document launcher. PageFor
 * keeps state between calls: the last image-preview or Quick Editor lookup decides what the main
 * window's context shows next.
 */
#include "app/HelpPages.h"

#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/PostToGui.h"
#include "corelib/RunFile.h"
#include "frame/CommandIds.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

struct Page {
    int context;
    const char* page;
};

// Searched in order, first match wins; 231 and 999 share a page, and any context not listed gets
// the welcome page.
const Page kPages[] = {
    {231, "users-guide_wnd-quick-find.htm"},
    {HelpId::GoToFolder, "users-guide_dlg-go-to-folder.htm"},
    {903, "users-guide_wnd-folder-tree.htm"},
    {904, "users-guide_dlg-select.htm"},
    {905, "users-guide_dlg-options.htm"},
    {906, "users-guide_dlg-options-general.htm"},
    {907, "users-guide_dlg-options-panels.htm"},
    {909, "users-guide_dlg-options-misc.htm"},
    {911, "users-guide_dlg-new-folder.htm"},
    {912, "users-guide_dlg-status-bar-indicators.htm"},
    {913, "users-guide_dlg-filter.htm"},
    {914, "users-guide_dlg-compare.htm"},
    {915, "users-guide_dlg-synchronize.htm"},
    {917, "users-guide_dlg-organize-favorites.htm"},
    {919, "users-guide_dlg-list.htm"},
    {924, "users-guide_wnd-quick-editor.htm"},
    {926, "users-guide_dlg-options-internal-quick-editor.htm"},
    {929, "users-guide_dlg-options-image-preview.htm"},
    {931, "users-guide_wnd-image-preview.htm"},
    {932, "users-guide_dlg-options-startup.htm"},
    {933, "users-guide_dlg-options-hot-key.htm"},
    {935, "users-guide_dlg-modify-favorite-item.htm"},
    {936, "users-guide_dlg-find-file-differences.htm"},
    {995, "users-guide_dlg-options-external-tool.htm"},
    {996, "users-guide_dlg-options-tools.htm"},
    {998, "users-guide_dlg-resize-images.htm"},
    {999, "users-guide_wnd-quick-find.htm"},
    {1000, "users-guide_dlg-options-appearance.htm"},
    {Cmd::Copy, "users-guide_dlg-copy.htm"},
    {Cmd::Move, "users-guide_dlg-move.htm"},
    {Cmd::Rename, "users-guide_dlg-rename.htm"},
    {Cmd::Delete, "users-guide_dlg-delete.htm"},
    {Cmd::Split, "users-guide_dlg-split.htm"},
    {Cmd::Merge, "users-guide_dlg-merge.htm"},
    {Cmd::Stamp, "users-guide_dlg-stamp.htm"},
    {Cmd::NewJunctionPoint, "users-guide_dlg-new-symbolic-link.htm"},
    {39451, "users-guide_dlg-customize-toolbar.htm"},
};

const char* const kWelcomePage = "users-guide_welcome.htm";

}  // namespace

QString HelpPages::PageFor(int context) {
    // Only the low 16 bits identify the context, so 0x10064 (65636) is treated as 100, the main
    // window.
    context &= 0xFFFF;
    if (context == kMainWindow) {
        if (m_lastImagePreview)
            context = kImagePreview;
        else if (m_lastQuickEditor)
            context = kQuickEditor;
    }
    // Set after the redirect, so a redirected 100 keeps its flag and repeated main-window help
    // stays on that page until another context is asked for.
    m_lastImagePreview = context == kImagePreview;
    m_lastQuickEditor = context == kQuickEditor;
    for (const Page& p : kPages)
        if (p.context == context) return QString::fromLatin1(p.page);
    return QString::fromLatin1(kWelcomePage);
}

QString HelpPages::HelpFolder() {
    // applicationDirPath needs an application object; without one only the shared data location is
    // tried.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
        if (QFileInfo(beside).isDir()) return beside;
    }
    const QString shared = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                  QStringLiteral("veltrane/help"),
                                                  QStandardPaths::LocateDirectory);
    // Empty when neither folder exists; Show then reports the page as not installed.
    return shared;
}

void HelpPages::ReportHelpFailure(const QString& page, const QString& reason) {
    MsgText(QStringLiteral("The user's guide could not be shown:\n%1\n\n%2").arg(page, reason), MB_OK | MB_ICONERROR);
}

bool HelpPages::Show(int context) {
    const QString page = PageFor(context);
    // Copied so the background task holds its own value instead of reading the member from another
    // thread.
    const QString given = m_folder;
    // Looking for the page touches the disk: never on the window's thread.
    const Executor::Handle h = Executor::Current().Run(
        QStringLiteral("look for the help page ") + page, Executor::Lane::MayHang,
        [given, page](const Executor::Task&) {
            const QString folder = given.isEmpty() ? HelpFolder() : given;
            const QString file = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + page;
            return !file.isEmpty() && QFileInfo(file).isFile() ? file : QString();
        },
        &m_receiver, [this, page](const QString& file) { Open(file, page); });
    // A false handle means the task never started and Open will not be called, so the failure is
    // reported here.
    if (!h) ReportHelpFailure(page, h.Error());
    return bool(h);
}

void HelpPages::Open(const QString& file, const QString& page) {
    if (file.isEmpty()) {
        ReportHelpFailure(page, QStringLiteral("The page is not installed with the program."));
        return;
    }
    if (m_opener) {
        // errno may still be 0 when the opener fails; ENOENT then gives the message a reason.
        if (!m_opener(file)) ReportHelpFailure(file, SystemErrorText(errno ? errno : ENOENT));
        return;
    }
    // The browser is the desktop's business; when it cannot show the page, the user
    // hears why instead of nothing happening.
    const QString folder = file.section(QLatin1Char('/'), 0, -2);
    // A failure known only later reaches the callback, which posts its report to the GUI thread;
    // an immediate false is reported right here.
    if (!OpenDocument(file, folder, [file](const OpenFailure& f) {
            PostToGui([file, f] { ReportHelpFailure(file, f.reason); });
        }))
        ReportHelpFailure(file, SystemErrorText(errno));
}
