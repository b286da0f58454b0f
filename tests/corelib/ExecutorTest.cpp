/*
 * Checks the Executor. It runs named tasks on lanes: Pool, a capped MayHang, and Wait. It can post
 * a task's result to a callback for a receiver, handled in this thread's event loop. HangingCall
 * gives tasks a wait that ends only on Release, so a test can hold a task running while it deletes
 * the receiver, cancels, shuts down or fills a lane, then release it and check what was delivered.
 * Eventually spins the event loop while polling, and DrainPosted flushes queued deliveries before
 * results are read.
 */
#include "corelib/Executor.h"
#include "support/HangingCall.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Lane = Executor::Lane;

// Two threads and a MayHang cap of 2 are small enough to fill, and a 100 ms exit wait keeps
// Shutdown quick when tasks never end.
Executor::Limits SmallLimits() {
    Executor::Limits l;
    l.poolThreads = 2;
    l.mayHangThreads = 2;
    l.exitWait = std::chrono::milliseconds(100);
    return l;
}

template <class F>
bool Eventually(F f) {
    // qWaitFor processes events while it polls, so queued deliveries run during the wait; it gives
    // up after 20 s.
    return QTest::qWaitFor(f, 20000);
}

// Every queued delivery has been handled once this returns.
void DrainPosted() {
    // Delivers what is already queued, then handles whatever that delivery queued in turn.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// What each case does while its task is held inside HangingCall.
enum class Then { Keep, DeleteReceiver, Cancel, ShutDown };

TEST(Executor, ResultReachesOnlyALivingReceiverOfARunningExecutor) {
    struct Case {
        const char* what;
        Then then;
        bool delivered;
    };
    const Case cases[] = {
        {"receiver alive", Then::Keep, true},
        {"receiver deleted while the task ran", Then::DeleteReceiver, false},
        {"task cancelled while it ran", Then::Cancel, false},
        {"executor shut down while the task ran", Then::ShutDown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Executor ex(SmallLimits());
        auto hang = std::make_shared<HangingCall>();
        auto* receiver = new QObject;
        int got = 0;
        // The task's return value, 42, is handed to the callback only if the receiver, the handle
        // and the executor are all still live.
        const Executor::Handle h = ex.Run(
            QStringLiteral("answer"), Lane::MayHang,
            [hang](const Executor::Task&) {
                hang->Wait();
                return 42;
            },
            receiver, [&got](int v) { got = v; });
        ASSERT_TRUE(h.Started());
        // Acts only once the task is surely inside Wait, so the action happens while it runs.
        ASSERT_TRUE(Eventually([&] { return hang->waiting.load() == 1; }));
        switch (c.then) {
            case Then::Keep:
                break;
            case Then::DeleteReceiver:
                delete receiver;
                receiver = nullptr;
                break;
            case Then::Cancel:
                h.Cancel();
                break;
            case Then::ShutDown:
                // The task is still held, so Shutdown cannot see it end and returns false.
                EXPECT_FALSE(ex.Shutdown());
                break;
        }
        hang->Release();
        // MayHangCount drops to 0 only after the released task has ended, so any delivery has been
        // queued by then.
        ASSERT_TRUE(Eventually([&] { return ex.MayHangCount() == 0; }));
        DrainPosted();
        EXPECT_EQ(got, c.delivered ? 42 : 0);
        // Also reached when the receiver was already deleted; the pointer is then null.
        delete receiver;
    }
}

TEST(Executor, CancelReachesTheTaskThroughItsStopToken) {
    Executor ex(SmallLimits());
    std::atomic<bool> started{false}, sawStop{false};
    const Executor::Handle h =
        ex.Run(QStringLiteral("count"), Lane::Pool, [&](const Executor::Task& task) {
            std::mutex m;
            std::condition_variable cv;
            // Wakes the wait when a stop is requested. Taking m first means the notify cannot fall
            // between the predicate check and going to sleep.
            std::stop_callback wake(task.StopToken(), [&] {
                std::lock_guard lock(m);
                cv.notify_all();
            });
            started = true;
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return task.StopRequested(); });
            sawStop = true;
        });
    ASSERT_TRUE(h.Started());
    ASSERT_TRUE(Eventually([&] { return started.load(); }));
    // Running lists the names of tasks now running.
    EXPECT_EQ(ex.Running(), QStringList{QStringLiteral("count")});
    h.Cancel();
    ASSERT_TRUE(Eventually([&] { return sawStop.load(); }));
    ASSERT_TRUE(Eventually([&] { return ex.Running().isEmpty(); }));
    // True because every task has ended.
    EXPECT_TRUE(ex.Shutdown());
}

TEST(Executor, HungMayHangTaskNeitherStarvesThePoolNorHoldsTheExit) {
    auto hang = std::make_shared<HangingCall>();
    auto ex = std::make_unique<Executor>(SmallLimits());
    // Fills the MayHang lane with two tasks that never return on their own.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(ex->Run(QStringLiteral("stat /net/dead"), Lane::MayHang,
                            [hang](const Executor::Task&) { hang->Wait(); }));
    ASSERT_TRUE(Eventually([&] { return hang->waiting.load() == 2; }));
    // More ordinary work than the pool has threads still gets done meanwhile.
    QObject receiver;
    int done = 0;
    // Three times as many tasks as pool threads, all of which must finish while the MayHang lane
    // is blocked.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(ex->Run(
            QStringLiteral("sum"), Lane::Pool, [i](const Executor::Task&) { return i; }, &receiver,
            [&done](int) { ++done; }));
    ASSERT_TRUE(Eventually([&] { return done == 6; }));
    // Taken before the executor is destroyed, to be called after it.
    const Executor::Poster poster = ex->GetPoster();
    // Returns although two tasks never end; they are left behind.
    EXPECT_FALSE(ex->Shutdown());
    EXPECT_TRUE(ex->IsShutDown());
    // A shut-down executor refuses new work.
    EXPECT_FALSE(
        ex->Run(QStringLiteral("late"), Lane::Pool, [](const Executor::Task&) {}).Started());
    ex.reset();
    // What the abandoned workers post after the executor is gone goes nowhere.
    bool reached = false;
    // Calling the poster once the executor is gone marks it closed, and the callable is never run.
    poster([&reached] { reached = true; });
    EXPECT_TRUE(poster.Closed());
    hang->Release();
    DrainPosted();
    EXPECT_FALSE(reached);
}

TEST(Executor, MayHangLaneRefusesPastItsCapAndTakesWorkAgainLater) {
    Executor ex(SmallLimits());
    auto hang = std::make_shared<HangingCall>();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(ex.Run(QStringLiteral("stat /net/dead/%1").arg(i), Lane::MayHang,
                           [hang](const Executor::Task&) { hang->Wait(); }));
    // A third MayHang task exceeds the cap of 2 and is refused with ExecutorLaneFullText.
    const Executor::Handle refused =
        ex.Run(QStringLiteral("one more"), Lane::MayHang, [](const Executor::Task&) {});
    EXPECT_FALSE(refused.Started());
    EXPECT_EQ(refused.Error(), ExecutorLaneFullText());
    refused.Cancel();  // harmless on a refused task
    EXPECT_EQ(ex.Running(), (QStringList{QStringLiteral("stat /net/dead/0"),
                                         QStringLiteral("stat /net/dead/1")}));
    EXPECT_EQ(ex.MayHangCount(), 2);
    // Waits on children are not capped with them.
    std::atomic<bool> waited{false};
    // The Wait lane has its own threads, so a full MayHang lane does not block it.
    EXPECT_TRUE(ex.Run(QStringLiteral("wait"), Lane::Wait,
                       [&waited](const Executor::Task&) { waited = true; }));
    ASSERT_TRUE(Eventually([&] { return waited.load(); }));
    hang->Release();
    ASSERT_TRUE(Eventually([&] { return ex.MayHangCount() == 0; }));
    // Once the held tasks have ended, the lane has room again.
    std::atomic<bool> ran{false};
    EXPECT_TRUE(ex.Run(QStringLiteral("again"), Lane::MayHang,
                       [&ran](const Executor::Task&) { ran = true; }));
    ASSERT_TRUE(Eventually([&] { return ran.load(); }));
    EXPECT_TRUE(ex.Shutdown());
}

TEST(Executor, TimerOnTheGuiThreadKeepsFiringWhileATaskHangs) {
    Executor ex(SmallLimits());
    auto hang = std::make_shared<HangingCall>();
    QObject receiver;
    bool delivered = false;
    ASSERT_TRUE(ex.Run(
        QStringLiteral("stat /net/dead"), Lane::MayHang,
        [hang](const Executor::Task&) {
            hang->Wait();
            return true;
        },
        &receiver, [&delivered](bool v) { delivered = v; }));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // Ticking every 5 ms while a task hangs shows that the event loop of this thread is not
    // blocked.
    timer.start(5);
    ASSERT_TRUE(Eventually([&] { return ticks >= 5; }));
    EXPECT_EQ(ex.Running(), QStringList{QStringLiteral("stat /net/dead")});
    EXPECT_FALSE(delivered);
    hang->Release();
    ASSERT_TRUE(Eventually([&] { return delivered; }));
}

// Quitting makes every event loop return, the wait's too; the caller's frame, which
// the work writes to, must not be left before the work ends. Run in a child process:
// a quit cannot be undone in this one.
TEST(Executor, RunAndWaitOutlastsAQuit) {
    // The threadsafe style runs the death test in a freshly started child, which suits a process
    // that already has executor threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code encodes the result: 0 means RunAndWait ran and the work finished, 1
    // means the wait returned early, and 2 means it did not run. The task waits for the quit, then
    // sleeps another 100 ms, so it still runs after every event loop has been told to return.
    EXPECT_EXIT(
        {
            Executor ex(SmallLimits());
            std::atomic<bool> quit{false};
            bool finished = false;
            QTimer::singleShot(0, [&quit] {
                QCoreApplication::exit(0);
                // Set after exit is called, so the task's sleep begins only once the quit is in
                // effect.
                quit = true;
            });
            const bool ran = ex.RunAndWait(QStringLiteral("slow"), Lane::Pool, [&] {
                while (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                finished = true;
            });
            std::_Exit(!ran ? 2 : finished ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Executor, CurrentIsTheInstalledOneElseAFallback) {
    // With none installed, Current hands out a fallback executor.
    Executor& fallback = Executor::Current();
    {
        Executor mine(SmallLimits());
        // Installs mine; once mine is destroyed, Current returns the fallback again.
        Executor::SetCurrent(&mine);
        EXPECT_EQ(&Executor::Current(), &mine);
    }
    // Destroyed: it is no longer handed out.
    EXPECT_EQ(&Executor::Current(), &fallback);
}

}  // namespace
