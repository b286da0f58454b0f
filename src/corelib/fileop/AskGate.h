#pragma once

#include <functional>
#include <memory>
#include <optional>

// Carries a question from a worker to the GUI thread and the answer back.
//
// A worker that waits for the GUI thread must never wait on one that will not answer:
// the GUI thread may itself be waiting for that worker (a job being destroyed) or on its
// way out. So a question gets its "closed" answer at once, without being posted, once
//  - its gate is closed (the asker is going: ~AskGate closes it),
//  - the application is closing (CloseAll), or
//  - the asking thread's interrupt is set (its job is being destroyed).
// A question already waiting gets it at once too; a dialog of it that had not shown yet
// never shows.
class AskGate {
public:
    // Set by whoever owns a worker; the worker makes it its thread's with a Scope.
    struct Interrupt;
    class Scope {
    public:
        explicit Scope(std::shared_ptr<Interrupt> interrupt);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<Interrupt> m_previous;
    };
    static std::shared_ptr<Interrupt> NewInterrupt();
    // Answers the questions of the thread that holds it, now and from now on.
    static void Fire(const std::shared_ptr<Interrupt>& interrupt);

    AskGate();
    ~AskGate();
    AskGate(const AskGate&) = delete;
    AskGate& operator=(const AskGate&) = delete;

    // Runs ask on the GUI thread (at once when called there) and returns its answer, or
    // whenClosed as described above.
    template <class R>
    R Ask(std::function<R()> ask, R whenClosed) {
        auto answer = std::make_shared<std::optional<R>>();
        if (!Run([ask = std::move(ask), answer] { *answer = ask(); })) return whenClosed;
        return answer->value_or(whenClosed);
    }

    void Close();
    bool IsClosed() const;
    // The application is closing: every gate that exists closes.
    static void CloseAll();
    // Questions waiting for the GUI thread right now, in all gates.
    static int Waiting();

    struct State;

private:
    // False when f did not run, or its answer is not waited for.
    bool Run(std::function<void()> f);

    std::shared_ptr<State> m_state;
};
