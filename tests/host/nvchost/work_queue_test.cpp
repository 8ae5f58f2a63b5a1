#include "host/nvchost/work_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace nvc::host {
namespace {

TEST(WorkQueue, RunsWorkOnTheLoopThreadAndHandsBackItsResult) {
    WorkQueue work;
    std::thread::id ranOn;
    int result = 0;
    std::thread caller([&] {
        result = work.Run<int>(
            [&] {
                ranOn = std::this_thread::get_id();
                return 42;
            },
            -1);
        work.Stop();
    });
    work.Loop();
    caller.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// A shutdown stops the loop while a socket request waits for its answer; the waiter must get
// the fallback instead of blocking the thread the shutdown then joins.
TEST(WorkQueue, AStopAnswersEveryWaiterWithTheFallback) {
    WorkQueue work;
    bool ran = false;
    std::thread waiter([&] {
        // Whether this posts before or after the stop, it is never run and never left waiting.
        EXPECT_EQ(work.Run<int>(
                      [&] {
                          ran = true;
                          return 1;
                      },
                      -1),
                  -1);
    });
    work.Stop();
    waiter.join();
    work.Loop();  // returns at once: stopped
    EXPECT_FALSE(ran);
    EXPECT_FALSE(work.Post([&] { ran = true; }));
    EXPECT_EQ(work.Run<int>([] { return 1; }, -2), -2);
}

TEST(WorkQueue, WorkQueuedBehindTheStopIsDropped) {
    WorkQueue work;
    int runs = 0;
    ASSERT_TRUE(work.Post([&] {
        ++runs;
        work.Stop();
    }));
    ASSERT_TRUE(work.Post([&] { ++runs; }));
    work.Loop();
    EXPECT_EQ(runs, 1);
}

// Delayed work runs in the order it falls due, not the order it was posted; cancelled work never
// runs; work posted meanwhile runs at once.
TEST(WorkQueue, DelayedWorkRunsWhenDueUnlessCancelled) {
    using namespace std::chrono_literals;
    WorkQueue work;
    std::string ran;
    const auto start = WorkQueue::Clock::now();
    work.PostAfter(60ms, [&] {
        ran += 'c';
        EXPECT_GE(WorkQueue::Clock::now() - start, 60ms);
        work.Stop();
    });
    work.PostAfter(20ms, [&] { ran += 'b'; });
    const WorkQueue::DelayedId cancelled = work.PostAfter(40ms, [&] { ran += 'x'; });
    work.Cancel(cancelled);
    work.Post([&] { ran += 'a'; });
    work.Loop();
    EXPECT_EQ(ran, "abc");
    EXPECT_EQ(work.PostAfter(0ms, [&] { ran += 'y'; }), 0u) << "posted after the stop";
}

}  // namespace
}  // namespace nvc::host
