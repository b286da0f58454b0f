// The folder in the program's panels, offscreen:
//   vltrn-bench view FOLDER    the folder in the Details view: time to the first rows on
//                  screen, to the whole listing, the longest stall of the event loop while
//                  it fills (and the window thread's own work in it), scrolling, and
//                  memory (VLTRN_BENCH_STALLS=1 prints every stall over 50 ms)
//   view -f FOLDER a filter on the folder read: quick filter, kinds, masks, removed
//   view -s FOLDER the folder in a panel, every item selected, then read again as Ctrl+R
//                  does: time until the selection is back, longest stall
//   view -i FOLDER the selection commands in a panel: select all, invert, copy names,
//                  deselect, and an inversion of every other item selected
//   view -c N FOLDER
//                  N new files in a panel, all selected, copied into FOLDER shown in
//                  the other panel and then deleted there, as Shift+C and Shift+D do:
//                  time until both panels show the result, longest stall
#include "BenchMemory.h"

#include "corelib/Executor.h"
#include "corelib/ShellObjFilter.h"
#include "corelib/fileop/FileOpJob.h"
#include "corelib/fileop/ScriptedFileOpAsk.h"
#include "corelib/listing/FileType.h"
#include "frame/iHelp.h"
#include "panel/FolderModel.h"
#include "panel/FolderView.h"
#include "panel/ShellView.h"
#include "panel/ViewFrame.h"
#include "panel/VltrnSplit.h"

#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <time.h>

namespace {

qint64 ThreadCpuUs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int ViewFolder(const QString& folder) {
    QTextStream out(stdout);
    const long rssBefore = ResidentKiB();
    FolderModel model;
    FolderView view(&model);
    view.resize(1200, 900);
    view.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    qint64 firstRows = -1, done = -1, lastTick = 0, longestStall = 0;
    QEventLoop loop;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &view, [&] {
        if (firstRows >= 0) return;
        view.DetailsView()->viewport()->repaint();  // on screen, not only in the model
        firstRows = t.elapsed();
    });
    QObject::connect(&model, &FolderModel::loaded, &loop, [&] {
        done = t.elapsed();
        loop.quit();
    });
    // A timer that should tick every 5 ms: the longest gap is the longest time input
    // would have waited. The window's thread's own processor time in a gap is what the
    // program did there; the rest of the gap was other work of the machine.
    QTimer ticker;
    qint64 lastCpu = ThreadCpuUs(), longestCpu = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = t.elapsed();
        const qint64 cpu = ThreadCpuUs();
        if (now - lastTick > 50 && qEnvironmentVariableIsSet("VLTRN_BENCH_STALLS"))
            QTextStream(stderr) << "stall " << lastTick << ".." << now << " ms, " << (cpu - lastCpu) / 1000
                                << " ms of it working\n";
        longestStall = std::max(longestStall, now - lastTick);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        lastTick = now;
        lastCpu = cpu;
    });
    ticker.start(5);
    t.start();
    model.Open(folder);
    loop.exec();
    ticker.stop();
    view.DetailsView()->viewport()->repaint();
    const qint64 shown = t.elapsed();

    // Scrolling: page by page through the whole list, each page painted.
    QScrollBar* bar = view.DetailsView()->verticalScrollBar();
    const int pages = std::min(400, bar->maximum() / std::max(1, bar->pageStep()) + 1);
    QElapsedTimer s;
    qint64 slowestPage = 0;
    s.start();
    for (int i = 0; i < pages; ++i) {
        QElapsedTimer one;
        one.start();
        bar->setValue(int(qint64(bar->maximum()) * i / std::max(1, pages - 1)));
        view.DetailsView()->viewport()->repaint();
        slowestPage = std::max(slowestPage, one.elapsed());
    }
    const qint64 scroll = s.elapsed();
    const long rssAfter = ResidentKiB();

    out << model.rowCount() << " entries\n";
    out << "first rows on screen: " << firstRows << " ms\n";
    out << "listing complete (sorted, details): " << done << " ms, painted: " << shown << " ms\n";
    out << "longest event-loop stall while filling: " << longestStall << " ms (" << longestCpu / 1000
        << " ms of it working)\n";
    out << "scrolling: " << pages << " pages in " << scroll << " ms, slowest page " << slowestPage << " ms\n";
    out << "memory: " << rssBefore / 1024 << " MiB before, " << rssAfter / 1024 << " MiB after ("
        << (rssAfter - rssBefore) * 1024 / std::max(1, model.rowCount()) << " bytes per entry)\n";
    return 0;
}

// A filter on a folder that was read: how long the rows take to follow a quick filter
// ("*.txt" and every folder), a filter by kind, masks, and its removal, the view laid
// out and painted each time.
int BenchFilter(const QString& folder) {
    QTextStream out(stdout);
    FolderModel model;
    FolderView view(&model);
    view.resize(1200, 900);
    view.show();
    QEventLoop loop;
    QObject::connect(&model, &FolderModel::loaded, &loop, &QEventLoop::quit);
    model.Open(folder);
    loop.exec();
    ShellObjFilter filter;
    model.SetIncludeFilter([&filter](const Entry& e, quint32 kinds) { return filter.Match(e.displayName, kinds); });
    const struct {
        const char* what;
        ShellObjFilter filter;
    } steps[] = {
        {"quick filter *.txt", ShellObjFilter::Quick(QStringLiteral("*.txt"))},
        {"no hidden items, no links", ShellObjFilter({}, {}, (ShellObjFilter::kHidden | ShellObjFilter::kShortcut) << ShellObjFilter::kHideShift)},
        {"include n1*;*7, exclude *9", ShellObjFilter(QStringLiteral("n1*;*7"), QStringLiteral("*9"), 0)},
        {"removed", ShellObjFilter()},
    };
    out << model.EntryCount() << " entries\n";
    for (const auto& step : steps) {
        filter = step.filter;
        QElapsedTimer t;
        t.start();
        model.Refilter();
        const qint64 rows = t.elapsed();
        view.DetailsView()->viewport()->repaint();
        out << step.what << ": " << model.rowCount() << " rows in " << rows << " ms, painted after "
            << t.elapsed() << " ms\n";
    }
    return 0;
}

// Watches the event loop: a timer that should tick every 5 ms; the longest gap is the
// longest time input would have waited.
class StallMeter {
public:
    StallMeter() {
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            if (now - m_last > 50 && qEnvironmentVariableIsSet("VLTRN_BENCH_STALLS"))
                QTextStream(stderr) << "stall " << m_last << ".." << now << " ms\n";
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void Start() {
        m_longest = m_last = 0;
        m_clock.start();
        m_ticker.start(5);
    }
    // Elapsed ms since Start.
    qint64 Elapsed() const { return m_clock.elapsed(); }
    qint64 Longest() {
        m_ticker.stop();
        return std::max(m_longest, m_clock.elapsed() - m_last);
    }

private:
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_longest = 0;
};

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 20);
    }
    return true;
}

void SelectAll(ViewFrame* panel) {
    FolderModel* model = panel->View()->Model();
    if (model->rowCount() == 0) return;
    panel->View()->View()->Selection()->select(
        QItemSelection(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
}

// The two panels of the program in a window of their own, offscreen.
struct Panels {
    struct NoHelp final : iHelp {
        bool Show(int) override { return false; }
    } help;
    VltrnSplit split{nullptr, help};
    Panels(const QByteArray& left, const QByteArray& right) {
        split.resize(1400, 900);
        split.show();
        split.Start(PIDL::FromNativePath(left), {}, PIDL::FromNativePath(right), {});
    }
    bool Loaded(int side) { return !split.Panel(side)->IsLoading(); }
};

int BenchPanelReselect(const QByteArray& folder) {
    QTextStream out(stdout);
    Panels panels(folder, folder);
    ViewFrame* panel = panels.split.Panel(0);
    if (!WaitUntil([&] { return panels.Loaded(0) && panels.Loaded(1); }, 600000)) return 1;
    StallMeter meter;
    meter.Start();
    SelectAll(panel);
    const qint64 selected = meter.Elapsed();
    const int count = panel->SelectedCount();
    panel->Refresh(true);
    const bool ok = WaitUntil([&] { return !panel->IsLoading() && panel->SelectedCount() == count; }, 600000);
    const qint64 done = meter.Elapsed();
    out << panel->ItemCount() << " entries, " << count << " selected in " << selected << " ms\n";
    out << "read again with the selection back: " << (ok ? done - selected : -1) << " ms\n";
    out << "longest event-loop stall: " << meter.Longest() << " ms\n";
    return ok ? 0 : 1;
}

// The selection commands as the keys give them, each timed until the panel has
// answered (the status line counts the selection).
int BenchSelectionCommands(const QByteArray& folder) {
    QTextStream out(stdout);
    Panels panels(folder, folder);
    ViewFrame* panel = panels.split.Panel(0);
    if (!WaitUntil([&] { return panels.Loaded(0) && panels.Loaded(1); }, 600000)) return 1;
    const int rows = panel->ItemCount();
    const auto timed = [&](const char* what, const std::function<void()>& run) {
        QElapsedTimer t;
        t.start();
        run();
        QCoreApplication::processEvents();
        out << what << ": " << t.elapsed() << " ms, " << panel->SelectedCount() << " selected\n";
    };
    out << rows << " entries\n";
    timed("select all (Ctrl+A)", [&] { panel->OnCommand(Cmd::SelectAll); });
    timed("invert (Shift+I)", [&] { panel->OnCommand(Cmd::InvertSelection); });
    timed("invert again", [&] { panel->OnCommand(Cmd::InvertSelection); });
    timed("copy names (Ctrl+Shift+N)", [&] { panel->OnCommand(Cmd::CopyName); });
    timed("deselect (Esc)", [&] { panel->OnCommand(Cmd::DeselectAll); });
    // The worst case for ranges: every other item.
    QList<QByteArray> every2;
    for (int row = 0; row < rows; row += 2) every2 << panel->View()->Model()->EntryAt(row).name;
    timed("every other item selected", [&] { panel->View()->SelectNames(every2); });
    timed("inverted", [&] { panel->OnCommand(Cmd::InvertSelection); });
    return 0;
}

// Runs one operation as a panel command does: on the job's thread, nobody asked.
bool RunJob(FileOp kind, const QByteArray& folder, const std::vector<QByteArray>& names, const QByteArray& target) {
    auto data = std::make_unique<FileOpData>();
    data->kind = kind;
    data->flags = FOF_NOCONFIRMATION;
    data->srcFolder = folder;
    data->names = names;
    data->destination = target;
    ScriptedFileOpAsk nobody;
    FileOpJob job(std::move(data), &nobody);
    bool finished = false, result = false;
    QObject::connect(&job, &FileOpJob::finished, [&](bool ok, int) {
        finished = true;
        result = ok;
    });
    job.Start();
    WaitUntil([&] { return finished; }, 3600000);
    return result;
}

int BenchPanelCopyIn(int n, const QByteArray& target) {
    QTextStream out(stdout);
    QTemporaryDir sourceDir;
    const QByteArray source = QFile::encodeName(sourceDir.path());
    std::vector<QByteArray> names;
    for (int i = 0; i < n; ++i) {
        const QByteArray name = "file-" + QByteArray::number(i) + ".txt";
        QFile f(QFile::decodeName(source + '/' + name));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("x");
        names.push_back(name);
    }
    Panels panels(source, target);
    ViewFrame* from = panels.split.Panel(0);
    ViewFrame* into = panels.split.Panel(1);
    if (!WaitUntil([&] { return panels.Loaded(0) && panels.Loaded(1); }, 600000)) return 1;
    const int before = into->ItemCount();
    SelectAll(from);

    StallMeter meter;
    meter.Start();
    if (!RunJob(FileOp::Copy, source, names, target)) return 1;
    const qint64 copied = meter.Elapsed();
    // What the program does when a copy ends: both panels read again, keeping selections.
    from->Refresh(true);
    into->Refresh(true);
    bool ok = WaitUntil([&] { return panels.Loaded(0) && panels.Loaded(1) && into->ItemCount() == before + n; }, 3600000);
    const qint64 shown = meter.Elapsed();
    out << n << " files copied in " << copied << " ms, both panels showing them after " << shown << " ms\n";
    out << "longest event-loop stall (copy): " << meter.Longest() << " ms\n";

    // And deleted from the panel they were copied to, everything selected there.
    SelectAll(into);
    meter.Start();
    if (!RunJob(FileOp::Delete, target, names, {})) return 1;
    const qint64 deleted = meter.Elapsed();
    into->Refresh(false);
    from->Refresh(true);
    ok = ok && WaitUntil([&] { return panels.Loaded(0) && panels.Loaded(1) && into->ItemCount() == before; }, 3600000);
    out << n << " files deleted in " << deleted << " ms, both panels showing it after " << meter.Elapsed() << " ms\n";
    out << "longest event-loop stall (delete): " << meter.Longest() << " ms\n";
    return ok ? 0 : 1;
}

}  // namespace

// argv[1] is "view", the rest its arguments.
int BenchView(int argc, char** argv) {
    if (argc < 3) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The panels keep their state in the settings store: a store of the run's own.
    QTemporaryDir config;
    if (std::strcmp(argv[2], "-s") == 0 || std::strcmp(argv[2], "-c") == 0 || std::strcmp(argv[2], "-i") == 0) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(config.path()));
    }
    QApplication app(argc, argv);
    // As the program does at its start.
    StartLoadingFileTypes(Executor::Current());
    if (argc == 3) return ViewFolder(QFile::decodeName(argv[2]));
    if (argc == 4 && std::strcmp(argv[2], "-f") == 0) return BenchFilter(QFile::decodeName(argv[3]));
    if (argc == 4 && std::strcmp(argv[2], "-s") == 0) return BenchPanelReselect(QByteArray(argv[3]));
    if (argc == 4 && std::strcmp(argv[2], "-i") == 0) return BenchSelectionCommands(QByteArray(argv[3]));
    if (argc == 5 && std::strcmp(argv[2], "-c") == 0) return BenchPanelCopyIn(std::atoi(argv[3]), QByteArray(argv[4]));
    QTextStream(stderr) << "usage: vltrn-bench view [-s | -i | -f | -c N] FOLDER\n";
    return 2;
}
