// Switching panel tabs, offscreen:
//   vltrn-bench tabs FOLDER
// One panel with two tabs, FOLDER (a large folder) and its parent. Three rounds, each:
// back to FOLDER with its listing kept (what a tab switch does), then back to FOLDER
// after the kept listing was dropped (the folder read again, as a switch that navigates
// would). Each is timed until the panel shows the whole listing with its focused item.
// Also the memory one listing of FOLDER takes, which is what keeping it costs.
#include "BenchMemory.h"

#include "frame/iHelp.h"
#include "panel/ViewFrame.h"
#include "panel/VltrnSplit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

bool Until(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct NoHelp final : iHelp {
    bool Show(int) override { return false; }
};

}  // namespace

int BenchTabs(int argc, char** argv) {
    if (argc != 3) {
        QTextStream(stderr) << "usage: vltrn-bench tabs FOLDER\n";
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;  // the panels store their tabs: in a store of the run's own
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const PIDL big = PIDL::FromNativePath(QByteArray(argv[2]));
    NoHelp help;
    VltrnSplit split(nullptr, help);
    split.resize(1400, 900);
    split.show();
    ViewFrame* panel = split.Panel(0);
    const auto loaded = [&] { return !panel->IsLoading() && panel->ItemCount() > 0; };
    split.Start(big.Parent(), {}, big.Parent(), {});
    if (!Until(loaded, 600000)) return 1;
    const long before = ResidentKiB();
    panel->Navigate(big, ViewFrame::SBSP_ABSOLUTE, true, true);
    if (!Until(loaded, 600000)) return 1;
    const long withListing = ResidentKiB();
    const int items = panel->ItemCount();
    panel->OpenInNewTab(big.Parent());
    if (!Until(loaded, 600000)) return 1;

    qint64 kept = LLONG_MAX, reread = LLONG_MAX;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        panel->SwitchToTab(0);
        if (!Until([&] { return loaded() && panel->ItemCount() == items; }, 600000)) return 1;
        kept = std::min(kept, t.elapsed());
        panel->SwitchToTab(1);
        if (!Until(loaded, 600000)) return 1;

        panel->ForgetTabListings();
        t.restart();
        panel->SwitchToTab(0);
        if (!Until([&] { return loaded() && panel->ItemCount() == items; }, 600000)) return 1;
        reread = std::min(reread, t.elapsed());
        panel->SwitchToTab(1);
        if (!Until(loaded, 600000)) return 1;
    }
    out << items << " entries\n";
    out << "switch, listing kept: " << kept << " ms (best of 3)\n";
    out << "switch, folder read again: " << reread << " ms (best of 3)\n";
    out << "memory of one listing: " << (withListing - before) / 1024 << " MiB ("
        << before / 1024 << " -> " << withListing / 1024 << " MiB)\n";
    return 0;
}
