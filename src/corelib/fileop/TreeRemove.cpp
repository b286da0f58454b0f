#include "corelib/fileop/TreeRemove.h"

#include "corelib/Executor.h"
#include "corelib/fileop/FileOpSys.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileop {

namespace {

using namespace std::chrono_literals;

struct Node {
    Node* parent = nullptr;
    int parentFd = -1;  // the parent's descriptor (or the caller's folder for the top)
    dev_t parentDev = 0;
    QByteArray name;
    QByteArray path;
    UniqueFd fd;                  // open while anything below is still to go
    std::atomic<int> pending{1};  // its own listing, then each subfolder not finished
    std::atomic<bool> kept{false};
};

struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Node*> work;  // folders to list, the newest first: the tree goes depth first
    std::deque<std::unique_ptr<Node>> nodes;  // every node, freed with the state
    QByteArray current;
    int inFlight = 0;       // folders being listed
    bool finished = false;  // nothing more is taken; the control may be gone
    bool topDone = false;
    bool topGone = false;
    std::atomic<quint64> removed{0};
    // Valid while !finished, and read only by a thread with a folder in flight or
    // holding the mutex.
    const std::atomic<bool>* cancel = nullptr;
    const std::atomic<bool>* paused = nullptr;
};

bool Stopping(const State& s) {
    return s.cancel && s.cancel->load(std::memory_order_relaxed);
}

// One more thing below n has ended; when it was the last, n goes too, and so on up.
void Finish(State& s, Node* n) {
    while (n) {
        if (n->pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        n->fd.Close();
        bool gone = false;
        if (!n->kept.load(std::memory_order_acquire) &&
            ::unlinkat(n->parentFd, n->name.constData(), AT_REMOVEDIR) == 0) {
            gone = true;
            s.removed.fetch_add(1, std::memory_order_relaxed);
        }
        Node* parent = n->parent;
        if (!parent) {
            {
                std::lock_guard lock(s.mutex);
                s.topDone = true;
                s.topGone = gone;
            }
            s.wake.notify_all();
            return;
        }
        if (!gone) parent->kept.store(true, std::memory_order_release);
        n = parent;
    }
}

// Lists the folder n, unlinks what is not a folder and queues the subfolders.
void List(State& s, Node* n) {
    const auto keep = [&] {
        n->kept.store(true, std::memory_order_release);
        Finish(s, n);
    };
    n->fd = OpenDir(n->parentFd, n->name.constData());
    struct stat st;
    // Another file system mounted inside is not part of what was selected.
    if (!n->fd.valid() || ::fstat(n->fd.get(), &st) != 0 || st.st_dev != n->parentDev) return keep();
    std::vector<QByteArray> names;
    std::vector<unsigned char> types;
    if (ReadNames(n->fd.get(), &names, &types) != 0) return keep();
    std::vector<QByteArray> folders;
    quint64 removed = 0;
    bool kept = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (Stopping(s)) {
            kept = true;
            break;
        }
        const char* name = names[i].constData();
        unsigned char type = types[i];
        if (type == DT_UNKNOWN) {
            struct stat child;
            if (StatAt(n->fd.get(), name, &child) != 0) {
                kept = true;
                continue;
            }
            type = S_ISDIR(child.st_mode) ? DT_DIR : DT_REG;
        }
        if (type != DT_DIR) {
            if (::unlinkat(n->fd.get(), name, 0) == 0) {
                ++removed;
                continue;
            }
            if (errno != EISDIR) {
                kept = true;
                continue;
            }
        }
        folders.push_back(std::move(names[i]));
    }
    s.removed.fetch_add(removed, std::memory_order_relaxed);
    if (kept) n->kept.store(true, std::memory_order_release);
    if (!folders.empty()) {
        n->pending.fetch_add(int(folders.size()), std::memory_order_relaxed);
        {
            std::lock_guard lock(s.mutex);
            s.current = n->path;
            for (QByteArray& f : folders) {
                auto child = std::make_unique<Node>();
                child->parent = n;
                child->parentFd = n->fd.get();
                child->parentDev = st.st_dev;
                child->path = n->path + '/' + f;
                child->name = std::move(f);
                s.work.push_back(child.get());
                s.nodes.push_back(std::move(child));
            }
        }
        s.wake.notify_all();
    }
    Finish(s, n);
}

// Takes the next folder, waiting for one while others are being listed. Null when
// there is nothing more to do for a helper.
Node* Take(State& s, std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (s.finished || s.topDone || Stopping(s)) return nullptr;
        if (!s.work.empty() && !s.paused->load(std::memory_order_relaxed)) break;
        s.wake.wait_for(lock, 50ms);
    }
    Node* n = s.work.back();
    s.work.pop_back();
    ++s.inFlight;
    return n;
}

void Done(State& s) {
    {
        std::lock_guard lock(s.mutex);
        --s.inFlight;
    }
    s.wake.notify_all();
}

void Help(const std::shared_ptr<State>& s, const Executor::Task& task) {
    for (;;) {
        Node* n;
        {
            std::unique_lock lock(s->mutex);
            if (task.StopRequested()) return;
            n = Take(*s, lock);
        }
        if (!n) return;
        List(*s, n);
        Done(*s);
    }
}

}  // namespace

int TreeRemoveHelpers() {
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 3);
}

TreeRemoveResult RemoveTreeParallel(int dirfd, const QByteArray& name, const QByteArray& path,
                                    dev_t parentDev, const TreeRemoveControl& control) {
    auto s = std::make_shared<State>();
    s->cancel = control.cancel;
    s->paused = control.paused;
    static const std::atomic<bool> never{false};
    if (!s->cancel) s->cancel = &never;
    if (!s->paused) s->paused = &never;

    auto top = std::make_unique<Node>();
    top->parentFd = dirfd;
    top->parentDev = parentDev;
    top->name = name;
    top->path = path;
    Node* topNode = top.get();
    s->nodes.push_back(std::move(top));
    s->inFlight = 1;
    List(*s, topNode);
    Done(*s);

    // Helpers only when there are folders below to share out.
    bool helped = false;
    const auto startHelpers = [&] {
        helped = true;
        for (int i = 0; i < control.helpers; ++i)
            if (!Executor::Current().Run(QStringLiteral("delete folders"), Executor::Lane::MayHang,
                                         [s](const Executor::Task& task) { Help(s, task); }))
                break;  // the lane is full: fewer hands, the same work
    };

    const auto report = [&] {
        if (!control.progress) return;
        QByteArray current;
        {
            std::lock_guard lock(s->mutex);
            current = s->current;
        }
        control.progress(s->removed.load(std::memory_order_relaxed), current);
    };
    auto lastReport = std::chrono::steady_clock::now();
    for (;;) {
        Node* n = nullptr;
        {
            std::unique_lock lock(s->mutex);
            if (s->topDone) break;
            if (Stopping(*s)) {
                s->wake.wait(lock, [&] { return s->inFlight == 0; });
                break;
            }
            if (!s->work.empty() && !s->paused->load()) {
                if (!helped && control.helpers > 0) {
                    lock.unlock();
                    startHelpers();
                    continue;
                }
                n = s->work.back();
                s->work.pop_back();
                ++s->inFlight;
            } else {
                s->wake.wait_for(lock, 50ms);
            }
        }
        if (n) {
            List(*s, n);
            Done(*s);
        }
        // After each folder of its own, and now and then while the helpers have them all.
        if (const auto now = std::chrono::steady_clock::now(); n || now - lastReport >= 50ms) {
            lastReport = now;
            report();
        }
    }
    TreeRemoveResult result;
    {
        std::lock_guard lock(s->mutex);
        s->finished = true;
        result.gone = s->topGone;
    }
    s->wake.notify_all();
    result.removed = s->removed.load();
    report();
    return result;
}

}  // namespace fileop
