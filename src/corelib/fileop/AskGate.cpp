/*
 * Runs a function on the GUI thread on behalf of a worker and waits for it to finish. The wait
 * ends early when the gate is closed, when CloseAll closes every gate, or when the thread's
 * interrupt fires. All gates share one mutex and one condition variable. A registry of weak
 * pointers lets CloseAll reach every live gate, and a thread-local interrupt installed by Scope
 * tells Run which interrupt applies to the calling thread.
 */
#include "corelib/fileop/AskGate.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

// Questions are few: one lock and one condition for all gates keep the wake-ups simple.
namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
int g_waiting = 0;

thread_local std::shared_ptr<AskGate::Interrupt> t_interrupt;

}  // namespace

struct AskGate::Interrupt {
    bool fired = false;  // under g_mutex
};

struct AskGate::State {
    bool closed = false;  // under g_mutex
};

namespace {

std::vector<std::weak_ptr<AskGate::State>>& Gates() {
    static std::vector<std::weak_ptr<AskGate::State>> gates;
    return gates;
}

}  // namespace

// The previous interrupt is kept so that nested scopes restore the outer one when they end.
AskGate::Scope::Scope(std::shared_ptr<Interrupt> interrupt)
    : m_previous(std::exchange(t_interrupt, std::move(interrupt))) {}

AskGate::Scope::~Scope() {
    t_interrupt = std::move(m_previous);
}

std::shared_ptr<AskGate::Interrupt> AskGate::NewInterrupt() {
    return std::make_shared<Interrupt>();
}

void AskGate::Fire(const std::shared_ptr<Interrupt>& interrupt) {
    if (!interrupt) return;
    {
        std::lock_guard lock(g_mutex);
        interrupt->fired = true;
    }
    g_changed.notify_all();
}

AskGate::AskGate() : m_state(std::make_shared<State>()) {
    std::lock_guard lock(g_mutex);
    auto& gates = Gates();
    // Expired entries are dropped here, so the registry holds no more than the gates alive at this
    // point plus those destroyed since.
    gates.erase(std::remove_if(gates.begin(), gates.end(), [](const auto& g) { return g.expired(); }),
                gates.end());
    gates.push_back(m_state);
}

AskGate::~AskGate() {
    Close();
}

void AskGate::Close() {
    {
        std::lock_guard lock(g_mutex);
        m_state->closed = true;
    }
    g_changed.notify_all();
}

bool AskGate::IsClosed() const {
    std::lock_guard lock(g_mutex);
    return m_state->closed;
}

void AskGate::CloseAll() {
    {
        std::lock_guard lock(g_mutex);
        for (const auto& g : Gates())
            if (const auto state = g.lock()) state->closed = true;
    }
    g_changed.notify_all();
}

int AskGate::Waiting() {
    std::lock_guard lock(g_mutex);
    return g_waiting;
}

bool AskGate::Run(std::function<void()> f) {
    // Copies: the gate may go while this waits.
    const std::shared_ptr<State> state = m_state;
    const std::shared_ptr<Interrupt> interrupt = t_interrupt;
    const auto answerNow = [&] { return state->closed || (interrupt && interrupt->fired); };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // On the GUI thread f runs directly: waiting there for a posted call would block the event
    // loop that has to run it.
    if (QThread::currentThread() == app->thread()) {
        {
            std::lock_guard lock(g_mutex);
            if (answerNow()) return false;
        }
        f();
        return true;
    }

    struct Pending {
        bool done = false;
        bool abandoned = false;
    };
    auto pending = std::make_shared<Pending>();
    std::unique_lock lock(g_mutex);
    if (answerNow()) return false;
    QMetaObject::invokeMethod(
        app,
        [state, pending, f = std::move(f)] {
            {
                std::lock_guard guiLock(g_mutex);
                // A call abandoned or whose gate has closed skips f, so no dialog opens that
                // nobody waits for; the interrupt is not checked here.
                if (pending->abandoned || state->closed) return;
            }
            f();
            {
                std::lock_guard guiLock(g_mutex);
                pending->done = true;
            }
            g_changed.notify_all();
        },
        Qt::QueuedConnection);
    ++g_waiting;
    // The lock is held from the answerNow check until this wait, so a Close or Fire cannot slip in
    // between and be missed.
    g_changed.wait(lock, [&] { return pending->done || answerNow(); });
    --g_waiting;
    // done is checked first: an answer that finished arrives even if the gate closed at the same
    // moment.
    if (pending->done) return true;
    // Still under the lock after the wait, so a posted call that has not started will see
    // abandoned and skip f.
    pending->abandoned = true;
    return false;
}
