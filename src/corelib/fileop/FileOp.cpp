/*
 * Validates an operation, runs the kind-specific pass, and turns what happened into data.result
 * and data.errorKind. Run refuses bad input before any work, dispatches to the copy/move, rename
 * or delete pass, then stops or waits for the background count and sends one forced report. All
 * passes share the user-facing helpers here: failure, conflict and yes/no questions whose "to all"
 * answers stay in engine state, and a progress report limited to one per 100 ms. BackgroundCount
 * runs a counting task on the executor; its State is held through a shared_ptr, so the task keeps
 * it alive after the BackgroundCount has moved on.
 */
#include "corelib/fileop/FileOp.h"

#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/ResStr.h"
#include "corelib/fileop/FileOpEngine.h"
#include "corelib/fileop/FileOpTrash.h"
#include "corelib/fileop/NameMask.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileop {

namespace {

// Progress goes out at most this often.
constexpr auto kReportEvery = std::chrono::milliseconds(100);

// A negative st_size becomes 0; only the type bits, size and modification time reach the question.
FileOpItemFacts FactsOf(const struct stat& st) {
    FileOpItemFacts f;
    f.isDir = S_ISDIR(st.st_mode);
    f.isLink = S_ISLNK(st.st_mode);
    f.size = st.st_size > 0 ? quint64(st.st_size) : 0;
    f.mtime = st.st_mtim;
    return f;
}

}  // namespace

// Shared by a BackgroundCount and its counting task. The task writes items and bytes and reads
// stop; Report reads the totals. done is changed under mutex so that Wait's predicate and End's
// notify cannot miss each other.
struct BackgroundCount::State {
    UniqueFd dir;
    std::atomic<bool> stop{false};
    std::atomic<quint64> items{0}, bytes{0};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;

    // Every path through Start ends in exactly one End: no names, a failed dup, a task that was
    // not started, or the task's own finish. Without it, Wait would block for good.
    void End() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_all();
    }
};

// Stop() only flags the previous task, which keeps its own State through the captured shared_ptr.
// The new State is installed before any early return, so items() and bytes() start again at 0.
// sizes chooses between counting bytes too (CountItem) and counting items only.
void BackgroundCount::Start(int dirfd, std::vector<QByteArray> names, bool sizes) {
    Stop();
    auto state = std::make_shared<State>();
    m_state = state;
    // Nothing to count (a move by renames): no thread to start and wait for.
    if (names.empty()) return state->End();
    // A duplicate of the folder descriptor, so the task does not depend on the caller's dirfd
    // staying open. If it fails, the totals stay 0.
    state->dir = UniqueFd(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    if (!state->dir.valid()) return state->End();
    // Without a thread there are no totals ahead of the work; the work itself goes on.
    const Executor::Handle started = Executor::Current().Run(
        QStringLiteral("count ahead"), Executor::Lane::MayHang,
        [state, names = std::move(names), sizes](const Executor::Task& task) {
            // The step callback publishes the running totals and returns false once Stop was
            // called or the executor asks the task to end; relaxed order is enough because the
            // values are only displayed.
            TreeCount count;
            const auto step = [&state, &task](const TreeCount& sofar) {
                state->items.store(sofar.Items(), std::memory_order_relaxed);
                state->bytes.store(sofar.dataBytes, std::memory_order_relaxed);
                return !state->stop.load(std::memory_order_relaxed) && !task.StopRequested();
            };
            // The first name whose count returns false ends the whole count.
            for (const QByteArray& n : names)
                if (!(sizes ? CountItem : CountItemsOnly)(state->dir.get(), n, &count, step)) break;
            state->End();
        });
    // A handle that tests false means the lambda never runs, so End is called here instead;
    // otherwise Wait would never return.
    if (!started) state->End();
}

// Does not wait. The task notices at its next step callback.
void BackgroundCount::Stop() {
    if (m_state) m_state->stop = true;
}

// Returns at once when Start was never called. Otherwise it blocks until End, which may already
// have run.
void BackgroundCount::Wait() {
    if (!m_state) return;
    std::unique_lock lock(m_state->mutex);
    m_state->ended.wait(lock, [this] { return m_state->done; });
}

// 0 before the first Start.
quint64 BackgroundCount::items() const {
    return m_state ? m_state->items.load(std::memory_order_relaxed) : 0;
}

quint64 BackgroundCount::bytes() const {
    return m_state ? m_state->bytes.load(std::memory_order_relaxed) : 0;
}

bool Engine::Cancelled() {
    if (m_cleaning) return false;
    if (m_cancelled) return true;
    while (m_data.paused.load() && !m_data.cancel.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (m_data.cancel.load()) m_cancelled = true;
    return m_cancelled;
}

// The variant for the crew's threads. It honours pause and cancel like Cancelled but never writes
// m_cancelled, and it ignores m_cleaning.
bool Engine::StopRequested() const {
    while (m_data.paused.load() && !m_data.cancel.load() && !m_cancelled.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return m_data.cancel.load() || m_cancelled.load();
}

// True only when the user chose Retry. An ECANCELED that comes from a cancel in effect returns
// false with no question and no failure counted. An ECANCELED without a cancel is asked about like
// any other error. Skip, SkipAll and Cancel all count one failed item. After SkipAll, or without
// an ask service, every later failure is skipped silently.
bool Engine::RetryAfter(FileOpStep step, const QByteArray& path, int err) {
    if (err == ECANCELED && Cancelled()) return false;
    FailureChoice choice = FailureChoice::Skip;
    if (!m_skipAllFailures && m_ask) choice = m_ask->Failure({m_data.kind, step, path, err});
    switch (choice) {
        case FailureChoice::Retry:
            return true;
        case FailureChoice::SkipAll:
            m_skipAllFailures = true;
            break;
        case FailureChoice::Cancel:
            m_cancelled = true;
            break;
        case FailureChoice::Skip:
            break;
    }
    ++m_data.counts.failed;
    return false;
}

// The returned choice is never OverwriteAll or SkipAll: those become sticky modes, and this and
// every later conflict get Overwrite or Skip. The user is offered a free name beside the target,
// and a Rename to an invalid name counts as Skip.
ConflictAnswer Engine::AskConflict(const QByteArray& src, const struct stat& s,
                                   const QByteArray& dst, const struct stat& d) {
    if (m_conflictMode == ConflictMode::OverwriteAll) return {ConflictChoice::Overwrite, {}};
    if (m_conflictMode == ConflictMode::SkipAll || !m_ask) return {ConflictChoice::Skip, {}};
    ConflictAnswer a = m_ask->Conflict({m_data.kind, src, dst, FactsOf(s), FactsOf(d),
                                        FreeNameBeside(dst, S_ISDIR(s.st_mode))});
    if (a.choice == ConflictChoice::OverwriteAll) {
        m_conflictMode = ConflictMode::OverwriteAll;
        a.choice = ConflictChoice::Overwrite;
    } else if (a.choice == ConflictChoice::SkipAll) {
        m_conflictMode = ConflictMode::SkipAll;
        a.choice = ConflictChoice::Skip;
    } else if (a.choice == ConflictChoice::Rename && !IsValidItemName(a.newName)) {
        // A name that would leave the folder (or none) is no answer.
        a.choice = ConflictChoice::Skip;
    }
    if (a.choice == ConflictChoice::Cancel) m_cancelled = true;
    return a;
}

// When *all already holds YesToAll or NoToAll, that answer returns without asking. count is the
// number of selected items. Without an ask service the answer is No.
YesNoAll Engine::AskQuestion(FileOpQuestion::What what, const QByteArray& path, int err,
                             std::optional<YesNoAll>* all) {
    if (all && *all) return **all;
    FileOpQuestion q;
    q.what = what;
    q.path = path;
    q.error = err;
    q.count = m_data.names.size();
    const YesNoAll a = m_ask ? m_ask->Question(q) : YesNoAll::No;
    if (all && (a == YesNoAll::YesToAll || a == YesNoAll::NoToAll)) *all = a;
    if (a == YesNoAll::Cancel) m_cancelled = true;
    return a;
}

// Counts the item as skipped and tells the progress why; it does not mark the item done.
void Engine::Skip(const QByteArray& path, FileOpSkip reason) {
    ++m_data.counts.skipped;
    if (m_progress) m_progress->Skipped(path, reason);
}

// The report is throttled, so most calls only update the status.
void Engine::Begin(const QByteArray& path) {
    m_status.currentItem = path;
    Report(false);
}

void Engine::AddBytes(quint64 n) {
    m_status.bytesDone += n;
    Report(false);
}

// No report here: the next Begin, AddBytes or forced Report shows it.
void Engine::ItemDone() {
    ++m_status.itemsDone;
}

// Works on a copy, so the crew's and the background count's figures are never folded into
// m_status. Totals are clamped to at least what is done. For example, 3 items counted here plus 10
// from the background count give 13; with 15 done while the count lags, 15 is shown.
void Engine::Report(bool force) {
    if (!m_progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastReport < kReportEvery) return;
    m_lastReport = now;
    // Totals still being counted never fall behind what is done.
    FileOpStatus s = m_status;
    s.itemsDone += m_crewItems.load(std::memory_order_relaxed);
    s.bytesDone += m_crewBytes.load(std::memory_order_relaxed);
    s.itemsTotal = std::max(s.itemsTotal + m_count.items(), s.itemsDone);
    s.bytesTotal = std::max(s.bytesTotal + m_count.bytes() * m_countBytesFactor, s.bytesDone);
    m_progress->Update(s);
}

// Always returns false, so a caller can write return Fail(...). The item counts are not touched.
bool Engine::Fail(FileOpErr kind, const QByteArray& path) {
    m_data.errorKind = kind;
    m_data.errorPath = path;
    m_data.result = false;
    return false;
}

// The first invalid or repeated name becomes errorPath. A repeated name is refused like an invalid
// one, before anything is done.
bool Engine::CheckNames() {
    QSet<QByteArray> seen;
    for (const QByteArray& name : m_data.names) {
        if (!IsValidItemName(name)) return Fail(FileOpErr::BadName, name);
        if (seen.contains(name)) return Fail(FileOpErr::BadName, name);
        seen.insert(name);
    }
    return true;
}

// Retries as the user decides. The fstat result in m_srcSt is later used to spot a copy onto
// itself and to decide which moves must copy.
bool Engine::OpenSource() {
    m_srcPath = CleanAbsolute(m_data.srcFolder);
    for (;;) {
        m_src = UniqueFd(::open(m_srcPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (m_src.valid() && ::fstat(m_src.get(), &m_srcSt) == 0) return true;
        if (!RetryAfter(FileOpStep::List, m_srcPath, errno)) return false;
    }
}

// Outputs from an earlier run of the same FileOpData are reset first. An empty selection succeeds
// with NothingToDo, and a relative source folder is refused as PolicyRoot.
bool Engine::Run() {
    m_data.result = false;
    m_data.errorKind = FileOpErr::None;
    m_data.errorPath.clear();
    m_data.counts = {};
    if (m_data.names.empty()) {
        m_data.errorKind = FileOpErr::NothingToDo;
        m_data.result = true;
        return true;
    }
    if (!m_data.srcFolder.startsWith('/')) return Fail(FileOpErr::PolicyRoot, m_data.srcFolder);
    if (!CheckNames()) return false;

    bool ok = false;
    switch (m_data.kind) {
        case FileOp::Copy:
            ok = RunCopyMove(false);
            break;
        case FileOp::Move:
            ok = RunCopyMove(true);
            break;
        case FileOp::Rename:
            ok = RunRename();
            break;
        case FileOp::Delete:
        case FileOp::Wipe1:
        case FileOp::Wipe3:
            ok = RunDelete();
            break;
        // None, Split, Merge and Sync are not handled here and end as NothingToDo with result
        // false.
        default:
            return Fail(FileOpErr::NothingToDo, {});
    }
    // On cancel the count is stopped and not waited for, so the end is not delayed by a long
    // count.
    if (Cancelled())
        m_count.Stop();
    else
        m_count.Wait();  // the last report has the whole totals
    Report(true);
    // errorKind is already set, either by Fail or as Cancelled by a refused destination question.
    if (!ok) return false;  // refused before anything was done
    if (Cancelled()) {
        m_data.errorKind = FileOpErr::Cancelled;
    } else if (m_data.counts.failed > 0) {
        m_data.errorKind = FileOpErr::ItemsFailed;
    }
    // Skipped items do not make the result false; failures and a cancel do.
    m_data.result = m_data.errorKind == FileOpErr::None;
    return m_data.result;
}

}  // namespace fileop

using namespace fileop;

// A fresh Engine per call. A bad_alloc anywhere in its construction or run becomes OutOfMemory;
// other exceptions propagate.
bool FileOp_DoWork(FileOpData& data, FileOpProgress* progress, FileOpAsk* ask) {
    try {
        return Engine(data, progress, ask).Run();
    } catch (const std::bad_alloc&) {
        data.errorKind = FileOpErr::OutOfMemory;
        data.result = false;
        return false;
    }
}

// Cancelled, ItemsFailed and None give an empty text, since their items were reported one by one
// while the operation ran.
QString FileOp_ErrorText(FileOpErr kind, const QString& verb, const QString& path) {
    switch (kind) {
        case FileOpErr::NothingToDo:
            return ResStr(2003);
        case FileOpErr::SameFolder:
            return ResStr(1018);
        case FileOpErr::SubFolder:
            return ResStr(1019);
        case FileOpErr::OutOfMemory:
            return ResStr(2006);
        case FileOpErr::PolicyRoot:
            return FormatStr(ResStr(2033), {verb, path});
        case FileOpErr::BadName:
            // Ours: without a word the user would not know why nothing happened.
            return QStringLiteral("Cannot %1 to \"%2\": a name cannot be empty, \".\" or \"..\", "
                                  "or contain \"/\".")
                .arg(verb, path);
        default:
            return {};
    }
}

// Nothing is shown for the kinds that have no text.
void FileOp_ShowErrorMsg(QObject* parent, FileOpErr kind, const QString& verb,
                         const QString& path) {
    const QString text = FileOp_ErrorText(kind, verb, path);
    if (!text.isEmpty()) MsgText(text, MB_OK | MB_ICONEXCLAMATION, parent);
}

// stat follows links, so a folder given through a symlink is judged by the device it leads to. A
// failing stat means false.
bool CanRecycle(const QByteArray& folder, const NsContext* context) {
    const QByteArray path = CleanAbsolute(folder);
    struct stat st;
    if (::stat(path.constData(), &st) != 0) return false;
    std::shared_ptr<const NsContext> ctx;
    // An aliasing shared_ptr with an empty owner: it points at the caller's context but never
    // deletes it, which is enough because the mover lives only within this call.
    if (context)
        ctx = std::shared_ptr<const NsContext>(std::shared_ptr<const NsContext>(), context);
    TrashMover mover(ctx, nullptr);
    return mover.CanTrash(path, st.st_dev);
}
