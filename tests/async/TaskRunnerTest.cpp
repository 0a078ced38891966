/*
 * Runs work on background threads and checks that progress, results and failures come back on the
 * message thread, in order, and only while somebody still wants them. A task goes in through
 * call(), which returns a canceller; an owner gives that to its TaskHandle. A cancel then works on
 * two sides: it tells the worker through its control block, and it advances the handle's
 * generation so that messages already posted are dropped. Handlers run only when a test pumps the
 * message loop, so flags set in them are plain variables, while flags shared with a worker are
 * atomic.
 */
#include "async/TaskRunner.h"
#include "async/TaskHandle.h"
#include "errors/Errors.h"
#include "support/ChildProcess.h"
#include "support/MessageLoop.h"
#include "support/TestTasks.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using testing_support::pumpFor;
using testing_support::pumpUntil;
using testing_support::testTasks;

namespace
{
using Task = std::function<int (const AsyncControlBlock&, ProgressFunction)>;

// An owner following the protocol every real owner uses: handlers check the
// generation before they touch the owner.
struct RecordingOwner
{
    void start (Task task)
    {
        // Shared by the three handlers, which may run after the owner is gone. It does not keep
        // the owner alive, so each handler has to ask isCurrent() before it follows the owner or
        // handle pointer.
        auto resource = std::make_shared<TaskResource<RecordingOwner>> (this, handle);
        auto canceller = testTasks().call<int> (
            std::move (task),
            [resource] (int value)
            {
                if (! resource->isCurrent())
                    return;
                resource->owner->events.push_back ("result " + std::to_string (value));
                // The &= makes this stick: a single call on another thread leaves the flag false,
                // whatever later calls do.
                resource->owner->onMessageThread &= juce::MessageManager::existsAndIsCurrentThread();
                resource->handle->markSucceeded();
            },
            [resource] (double done, double total, std::string message)
            {
                if (! resource->isCurrent())
                    return;
                resource->owner->events.push_back (fmt (done, total, message));
                resource->owner->onMessageThread &= juce::MessageManager::existsAndIsCurrentThread();
            },
            [resource] (Failure failure)
            {
                if (! resource->isCurrent())
                    return;
                resource->owner->events.push_back ("error " + failure.detail);
                resource->handle->markFailed (std::move (failure));
            });
        // The handle gets the canceller only after the task has started. Even a task that ends at
        // once cannot deliver before this line, because its handlers need the message thread,
        // which is busy here.
        handle.start (std::move (canceller));
    }

    static std::string fmt (double done, double total, const std::string& message)
    {
        // The casts drop the decimals std::to_string would print for a double, so 3 of 5 with
        // "retry" becomes "progress 3/5 retry". An empty message adds no trailing space.
        return "progress " + std::to_string (static_cast<int> (done)) + "/" + std::to_string (static_cast<int> (total))
               + (message.empty() ? "" : " " + message);
    }

    TaskHandle handle;
    std::vector<std::string> events;
    bool onMessageThread = true;
};

TEST (TaskRunner, DeliversProgressInOrderBeforeTheResultOnTheMessageThread)
{
    RecordingOwner owner;
    owner.start ([] (const AsyncControlBlock&, ProgressFunction progress)
    {
        for (int i = 1; i <= 5; ++i)
            progress (i, 5, i == 3 ? "retry" : "");
        return 42;
    });

    // Holds even if the worker has already returned, since only the result handler marks the
    // outcome and the loop has not been pumped yet.
    EXPECT_TRUE (owner.handle.isRunning());
    ASSERT_TRUE (pumpUntil ([&] { return owner.handle.hasSucceeded(); }));

    const std::vector<std::string> expected { "progress 1/5", "progress 2/5", "progress 3/5 retry",
                                              "progress 4/5", "progress 5/5", "result 42" };
    EXPECT_EQ (expected, owner.events);
    EXPECT_TRUE (owner.onMessageThread);
    EXPECT_FALSE (owner.handle.isRunning());
    EXPECT_FALSE (owner.handle.getFailure().has_value());
}

TEST (TaskRunner, DeliversAnyExceptionToTheErrorHandler)
{
    RecordingOwner owner;
    // The lambda only throws, so without the written return type it would be deduced as void and
    // would not convert to Task.
    owner.start ([] (const AsyncControlBlock&, ProgressFunction) -> int { throw std::logic_error ("broken"); });

    ASSERT_TRUE (pumpUntil ([&] { return owner.handle.getFailure().has_value(); }));
    EXPECT_EQ (std::vector<std::string> { "error broken" }, owner.events);
    EXPECT_FALSE (owner.handle.hasSucceeded());
    EXPECT_FALSE (owner.handle.isRunning());
}

TEST (TaskRunner, CancelBeforeDeliveryDropsTheResult)
{
    std::atomic<bool> finished { false };
    RecordingOwner owner;
    owner.start ([&] (const AsyncControlBlock&, ProgressFunction progress)
    {
        progress (1, 2, "");
        finished = true;
        return 7;
    });

    // The result is posted but not yet dispatched: the message loop has not run.
    while (! finished)
        std::this_thread::yield();

    // Advances the generation before the loop runs, so the handlers find both the progress report
    // and the result stale, and neither event is recorded.
    owner.handle.cancel();
    // That nothing arrives can only be shown by giving the messages time to run.
    pumpFor (200);

    EXPECT_TRUE (owner.events.empty());
    EXPECT_FALSE (owner.handle.hasSucceeded());
    EXPECT_FALSE (owner.handle.isRunning());
}

TEST (TaskRunner, CancelReachesTheTaskAtItsCheckPointAndItsErrorIsDropped)
{
    std::atomic<bool> sawCancel { false };
    std::atomic<bool> started { false };
    RecordingOwner owner;
    owner.start ([&] (const AsyncControlBlock& control, ProgressFunction) -> int
    {
        started = true;
        while (! control.isCancelled())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        sawCancel = true;
        // Throws here, so the return below is not reached. The exception goes to the error handler
        // like any other failure, and the generation check there drops it, which is why the handle
        // shows no failure.
        control.throwIfCancelled();
        return 0;
    });

    // Waits until the task is really running, so that the cancel meets it in its loop and not
    // before its start.
    while (! started)
        std::this_thread::yield();

    owner.handle.cancel();
    ASSERT_TRUE (pumpUntil ([&] { return sawCancel.load(); }));
    pumpFor (100);

    EXPECT_TRUE (owner.events.empty());
    EXPECT_FALSE (owner.handle.getFailure().has_value());
}

TEST (TaskRunner, CancelTwiceOrWhileIdleIsHarmless)
{
    TaskHandle idle;
    idle.cancel();
    // With nothing running there is nothing to make stale, so the generation stays at 0. Below,
    // the first cancel moves it from 0 to 1 and the second finds no task left.
    EXPECT_EQ (0u, *idle.getGeneration());

    int calls = 0;
    TaskHandle handle;
    handle.start ([&] { ++calls; });
    handle.cancel();
    handle.cancel();

    EXPECT_EQ (1, calls);
    EXPECT_EQ (1u, *handle.getGeneration());
    EXPECT_FALSE (handle.isRunning());
}

TEST (TaskRunner, DestroyingTheHandleCancelsItsRunningTask)
{
    int calls = 0;
    std::shared_ptr<std::uint64_t> generation;

    {
        TaskHandle handle;
        // Keeps the counter readable after the handle is destroyed.
        generation = handle.getGeneration();
        handle.start ([&] { ++calls; });
    }

    // The task was told to stop, and everything it still posts is stale.
    EXPECT_EQ (1, calls);
    EXPECT_EQ (1u, *generation);
}

TEST (TaskRunner, StartReplacesACancellerWithoutCallingItAndClearsTheOutcome)
{
    int calls = 0;
    TaskHandle handle;
    handle.start ([&] { ++calls; });
    handle.markFailed (failureOf (ClientError ("x")));

    // The failure has ended the first run, so its canceller is dropped uncalled. The generation
    // stays at 0, as a new start does not count as a cancel.
    handle.start ([] {});
    EXPECT_EQ (0, calls);
    EXPECT_EQ (0u, *handle.getGeneration());
    EXPECT_FALSE (handle.getFailure().has_value());

    handle.markSucceeded();
    handle.start ([] {});
    EXPECT_FALSE (handle.hasSucceeded());
}

TEST (TaskRunner, OwnerDestroyedWhileItsTaskRunsIsNeverTouched)
{
    std::atomic<bool> release { false };
    std::atomic<bool> finished { false };
    std::weak_ptr<std::uint64_t> generation;

    {
        auto owner = std::make_unique<RecordingOwner>();
        // A weak reference, so the test sees when the last handler lets go of the counter without
        // keeping it alive itself.
        generation = owner->handle.getGeneration();
        owner->start ([&] (const AsyncControlBlock&, ProgressFunction progress)
        {
            // Holds the worker back until the owner has been destroyed, so its progress and result
            // are certain to be posted for an owner that no longer exists.
            while (! release)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            progress (1, 1, "");
            finished = true;
            return 1;
        });
    }

    // The handlers' own reference keeps the counter alive after the owner is gone.
    EXPECT_FALSE (generation.expired());

    release = true;
    ASSERT_TRUE (pumpUntil ([&] { return finished.load(); }));
    pumpFor (100);

    // Once the worker has posted its last message and it ran, nothing holds the counter.
    EXPECT_TRUE (pumpUntil ([&] { return generation.expired(); }, 2000));
}

TEST (TaskRunner, EmptyProgressHandlerPostsNothing)
{
    std::atomic<int> reports { 0 };
    bool gotResult = false;

    auto canceller = testTasks().call<int> (
        [&] (const AsyncControlBlock&, ProgressFunction progress)
        {
            for (int i = 0; i < 3; ++i)
            {
                // Must return normally although the progress handler passed below is empty. Three
                // counted reports and a delivered result show that no call threw.
                progress (i, 3, "");
                ++reports;
            }
            return 3;
        },
        [&] (int) { gotResult = true; },
        {},
        [] (Failure) {});

    ASSERT_TRUE (pumpUntil ([&] { return gotResult; }));
    EXPECT_EQ (3, reports.load());
    // The task is over by now, so the canceller must bear being called with nothing left to stop.
    canceller();
}

TEST (TaskRunner, CancelInterruptsTheWaitATaskRegistered)
{
    AsyncControlBlock control;
    int interrupted = 0;

    {
        ScopedInterruption interruption (control, [&] { ++interrupted; });
        // Calls the registered interruption before it returns, on the cancelling thread: the count
        // is checked next without any pumping.
        control.requestCancel();
    }

    EXPECT_EQ (1, interrupted);

    // Once the wait is over, a further cancel reaches nothing.
    control.requestCancel();
    EXPECT_EQ (1, interrupted);

    // A wait that begins after the cancel is interrupted at once.
    ScopedInterruption late (control, [&] { ++interrupted; });
    EXPECT_EQ (2, interrupted);
}

// Starts on runner a task that runs until release is set; its result sets delivered.
std::function<void()> startHeldTask (TaskRunner& runner, const std::atomic<bool>& release, bool& delivered)
{
    // The lambdas hold release and delivered by reference, so the caller must keep both alive
    // until the worker has ended and the result has been delivered.
    return runner.call<int> (
        [&release] (const AsyncControlBlock&, ProgressFunction)
        {
            while (! release)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return 1;
        },
        [&delivered] (int) { delivered = true; },
        {},
        [] (Failure) {});
}

TEST (TaskRunner, CountsRunningTasksUntilTheirWorkersEnd)
{
    std::atomic<bool> release { false };
    bool delivered = false;
    auto canceller = startHeldTask (testTasks(), release, delivered);

    // The task counts as soon as call() returns, not only once its thread gets going, so a wait
    // begun right away cannot miss it.
    EXPECT_EQ (1, testTasks().count());
    EXPECT_FALSE (testTasks().waitUntilNoneRuns (50));

    release = true;
    // Waits for the worker alone and needs no message loop. The result is still only posted at
    // this point and is delivered by the pumping below.
    EXPECT_TRUE (testTasks().waitUntilNoneRuns (5000));
    EXPECT_TRUE (pumpUntil ([&] { return delivered; }));
    canceller();
}

// Each owner of a runner waits for its own tasks only.
TEST (TaskRunner, CountsOnlyItsOwnTasks)
{
    TaskRunner own, other;
    std::atomic<bool> release { false };
    bool delivered = false;
    auto canceller = startHeldTask (own, release, delivered);

    EXPECT_EQ (1, own.count());
    EXPECT_EQ (0, other.count());
    // With no task counted, even a wait of 0 ms succeeds.
    EXPECT_TRUE (other.waitUntilNoneRuns (0));

    release = true;
    EXPECT_TRUE (own.waitUntilNoneRuns (5000));
    EXPECT_TRUE (pumpUntil ([&] { return delivered; }));
    canceller();
}

// The process may end as soon as no task is counted, so nothing of a task may
// still be torn down on its thread by then: a capture slow to go shows it.
TEST (TaskRunner, ATaskIsCountedUntilItsCapturesAreGone)
{
    std::atomic<bool> capturesGone { false };
    // A shared_ptr made with a deleter calls it when the last copy goes, even for a null pointer,
    // so this slow deleter marks the moment the captures are gone.
    auto capture = std::shared_ptr<void> (nullptr, [&] (void*)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        capturesGone = true;
    });

    auto canceller = testTasks().call<int> ([capture] (const AsyncControlBlock&, ProgressFunction) { return 1; },
                                            [] (int) {},
                                            {},
                                            [] (Failure) {});
    // From here only the task's own copy can hold the deleter back.
    capture.reset();

    ASSERT_TRUE (testTasks().waitUntilNoneRuns (5000));
    EXPECT_TRUE (capturesGone.load());
}

// A worker thread the system refuses to make must not leave its owner waiting
// for an outcome that never comes. The limit on threads binds only a user
// without root rights, so as root the child runs as "nobody".
TEST (TaskRunner, AWorkerThatCannotStartReportsWhy)
{
    // The limit set in the child would hinder every later test in this process. The DISABLED_
    // prefix keeps GoogleTest from running the child's test in an ordinary run.
    EXPECT_CHILD_PASSED_WITHOUT_ROOT ("TaskRunnerChild.DISABLED_WorkerThatCannotStart");
}

TEST (TaskRunnerChild, DISABLED_WorkerThatCannotStart)
{
    // Sets the soft and the hard limit to 1. The limit counts all of the user's processes and
    // threads, so the running child already uses it up.
    const rlimit noMoreThreads { 1, 1 };
    ASSERT_EQ (::setrlimit (RLIMIT_NPROC, &noMoreThreads), 0);

    std::atomic<bool> ran { false };
    bool delivered = false;
    std::optional<Failure> error;
    auto canceller = testTasks().call<int> ([&] (const AsyncControlBlock&, ProgressFunction)
                                            {
                                                ran = true;
                                                return 1;
                                            },
                                            [&] (int) { delivered = true; },
                                            {},
                                            [&] (Failure e) { error = std::move (e); });

    ASSERT_TRUE (pumpUntil ([&] { return error.has_value(); }));
    EXPECT_EQ (error->kind(), FailureKind::other);
    EXPECT_FALSE (error->detail.empty());
    EXPECT_FALSE (ran.load());
    EXPECT_FALSE (delivered);
    // A task that never got its thread must not stay counted, or a wait for none to run could not
    // succeed.
    EXPECT_EQ (testTasks().count(), 0);
    // A failed ASSERT above returns early, and the parent then gets no report.
    testing_support::reportToParent (testing_support::childPassed);
}

// While held, a runner starts nothing: its tasks wait, uncounted, and start
// when it is released; a task cancelled while it waited meets its cancel at
// once. A released runner starts tasks at once again.
TEST (TaskRunner, HeldTasksStartOnRelease)
{
    TaskRunner runner;
    std::atomic<int> started { 0 };
    std::atomic<bool> sawCancel { false };
    int delivered = 0;

    const auto start = [&] (Task task)
    {
        // Results and failures both count, with no generation check, so delivered also includes
        // the outcome of the cancelled task.
        return runner.call<int> (std::move (task), [&] (int) { ++delivered; }, {}, [&] (Failure) { ++delivered; });
    };

    const auto counting = [&] (const AsyncControlBlock&, ProgressFunction)
    {
        ++started;
        return 1;
    };

    runner.hold();
    EXPECT_TRUE (runner.isHeld());
    auto first = start (counting);
    auto second = start (counting);
    auto cancelled = start ([&] (const AsyncControlBlock& control, ProgressFunction)
    {
        ++started;
        // Notes the cancel but returns normally, so this task still adds one to started and one to
        // delivered: with the two counting tasks that makes 3 of each.
        sawCancel = control.isCancelled();
        return 1;
    });
    cancelled();

    EXPECT_EQ (0, runner.count());
    testing_support::pumpFor (20);
    EXPECT_EQ (0, started.load());
    EXPECT_EQ (0, delivered);

    runner.release();
    EXPECT_FALSE (runner.isHeld());
    EXPECT_TRUE (pumpUntil ([&] { return delivered == 3; }));
    EXPECT_EQ (3, started.load());
    EXPECT_TRUE (sawCancel.load());

    std::atomic<bool> letGo { false };
    auto blocked = start ([&] (const AsyncControlBlock&, ProgressFunction)
    {
        while (! letGo)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return 1;
    });
    // The task blocks until letGo is set, so a count of 1 here shows that it started without
    // waiting for another release.
    EXPECT_EQ (1, runner.count());
    letGo = true;
    EXPECT_TRUE (runner.waitUntilNoneRuns (5000));
    EXPECT_TRUE (pumpUntil ([&] { return delivered == 4; }));
}

TEST (TaskRunner, TwoTasksHaveIndependentCancelBlocks)
{
    std::atomic<bool> firstCancelled { false };
    std::atomic<bool> secondFinished { false };
    std::atomic<bool> secondSawCancel { false };

    RecordingOwner first;
    RecordingOwner second;
    first.start ([&] (const AsyncControlBlock& control, ProgressFunction)
    {
        while (! control.isCancelled())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        firstCancelled = true;
        return 1;
    });
    second.start ([&] (const AsyncControlBlock& control, ProgressFunction)
    {
        // Waits until the first task has seen its cancel, so the check below comes after it. A
        // control block shared by both tasks would then read as cancelled.
        while (! firstCancelled)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        secondSawCancel = control.isCancelled();
        secondFinished = true;
        return 2;
    });

    first.handle.cancel();
    ASSERT_TRUE (pumpUntil ([&] { return second.handle.hasSucceeded(); }));
    EXPECT_FALSE (secondSawCancel.load());
    EXPECT_EQ (std::vector<std::string> { "result 2" }, second.events);
    EXPECT_TRUE (first.events.empty());
}
} // namespace
