#include "app/AfterExit.h"
#include "app/AppOpts.h"
#include "app/StartupChecks.h"
#include "app/TermSignals.h"
#include "app/VltrnApp.h"
#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/fileop/AskGate.h"
#include "corelib/listing/FileType.h"
#include "frame/CMainFrame.h"
#include "platform/RegStore.h"
#include "ui/MsgBoxService.h"

#include <QApplication>
#include <QDir>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrane"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(QStringLiteral(VLTRN_VERSION));

    MsgBoxService msgService;
    SetMsgService(&msgService);

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (!args.isEmpty() && args.front() == QLatin1String(AfterExit::kSwitch)) {
        args.removeFirst();
        return AfterExit::Run(args);
    }

    // All background work. Its exit rule runs below, before the application object goes:
    // work still running is cancelled, waited for a little, then left behind.
    Executor executor;
    Executor::SetCurrent(&executor);
    // The first rows painted ask for their types: the database of types is read
    // meanwhile, here, rather than by the window's thread at its first paint.
    StartLoadingFileTypes(executor);

    TermSignals term;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        AppOpts::SetDefaultDpi(qRound(screen->logicalDotsPerInch()));

    ReportSettingsStoreState(RegStore::User());

    int rc = 0;
    {
        VltrnApp theApp({args, QDir::currentPath(), {}, {}, {}, {}});
        // A start that ends early stores nothing.
        if (!theApp.InitInstance()) {
            executor.Shutdown();
            SetMsgService(nullptr);
            return 0;
        }
        // The desktop session ending, or a signal to end: close without asking, keep
        // everything.
        const auto endSession = [&theApp] {
            if (CMainFrame* frame = theApp.MainFrame()) frame->EndSession();
        };
        QObject::connect(&term, &TermSignals::terminateRequested, &app, endSession);
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, endSession);
        // Past the main loop no question can be answered.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { AskGate::CloseAll(); });
        // A request to end that came during the start ends it here.
        if (!term.Requested()) rc = QApplication::exec();
        rc = theApp.ExitInstance() || rc;
    }
    executor.Shutdown();
    Executor::SetCurrent(nullptr);
    SetMsgService(nullptr);
    RegStore::CloseUser();
    return rc;
}
