#include "app/AppOpts.h"
#include "app/LoadOptions.h"
#include "app/StartupChecks.h"
#include "app/TermSignals.h"
#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "frame/CMainFrame.h"
#include "platform/RegStore.h"
#include "ui/MsgBoxService.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrane"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));

    MsgBoxService msgService;
    SetMsgService(&msgService);
    TermSignals term;

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        AppOpts::SetDefaultDpi(qRound(screen->logicalDotsPerInch()));

    RegStore& store = RegStore::User();
    ReportSettingsStoreState(store);

    AppOpts opts;
    LoadOptionsAtStart(opts, ResetRequest::None, GetSatellitePath(QStringLiteral("Default.opt")));

    CMainFrame frame;
    int rc = 0;
    // A request to end that came while a start-up message was open ends the start here.
    if (!term.Requested()) {
        frame.show();
        rc = QApplication::exec();
    }

    if (store.IsOpen() && opts.IsLoaded() && !opts.Store())
        MsgFmt(61003, MB_OK | MB_ICONERROR, store.LastError());
    SetMsgService(nullptr);
    RegStore::CloseUser();
    return rc;
}
