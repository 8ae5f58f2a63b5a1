/*
 * Tests for a message port that queues posts and sends from other threads and runs them through
 * one handler on the thread that dispatches, plus a check of how registered message names map to
 * numbers. A Send from a worker blocks until the dispatching thread runs it and then returns the
 * handler's result. A refused sender, or one whose handler throws, is released with no result.
 * Qt's event loop can also deliver a worker's Send.
 */
#include "platform/ui/message_port.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace nvc::ui {
namespace {

using namespace std::chrono_literals;

TEST(RegisterWindowMessage, SameNameSameNumber) {
    // The same name in any letter case gets one number in the range 0xC000 to 0xFFFF, and an empty
    // or null name gets 0.
    const auto a = RegisterWindowMessageA("Vexo50MsgName");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("vexo50msgname"), a);
    EXPECT_NE(RegisterWindowMessageA("Other"), a);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

class MessagePortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Records each message and answers with twice its second argument, so Send(2, 21, 5)
        // yields 42 and Send(9, 3, 0) yields 6.
        port.SetHandler([this](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
            seen.push_back({m, w, l});
            return static_cast<std::intptr_t>(w * 2);
        });
    }
    struct Seen {
        std::uint32_t m;
        std::uintptr_t w;
        std::intptr_t l;
        bool operator==(const Seen&) const = default;
    };
    MessagePort port;
    std::vector<Seen> seen;
};

TEST_F(MessagePortTest, SendWaitsForTheOwnerAndPostsKeepTheirOrder) {
    std::optional<std::intptr_t> result;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        port.Post(1, 10, 0);
        result = port.Send(2, 21, 5);
        returned = true;
    });
    while (seen.size() < 2) port.WaitAndDispatch(100ms);
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(seen, (std::vector<Seen>{{1, 10, 0}, {2, 21, 5}}));
    // 4 doubled is 8; this call must not block, because nothing else would dispatch it.
    EXPECT_EQ(port.Send(3, 4, 0), 8) << "on the owner's thread at once";
}

TEST_F(MessagePortTest, RefusedSenderReturnsUnhandled) {
    std::thread::id workerId;
    std::optional<std::intptr_t> result = 1;
    std::atomic<bool> started{false};
    std::thread worker([&] {
        started = true;
        result = port.Send(7, 1, 0);
    });
    workerId = worker.get_id();
    while (!started) std::this_thread::yield();
    // The worker's id is taken before it is joined; refusing that id frees its Send without the
    // handler running.
    port.Refuse(workerId);
    worker.join();  // released without the owner dispatching
    EXPECT_EQ(result, std::nullopt);
    // Nothing from the refused sender is still queued, so this dispatch leaves the record empty.
    port.Dispatch();
    EXPECT_TRUE(seen.empty());
    port.Accept(workerId);
}

TEST_F(MessagePortTest, HandlerThatThrowsStillReleasesTheSender) {
    port.SetHandler([](std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        throw std::runtime_error("handler failed");
    });
    std::optional<std::intptr_t> result = 1;
    std::thread worker([&] { result = port.Send(5, 1, 0); });
    bool thrown = false;
    while (!thrown) {
        try {
            // The handler's exception comes out of WaitAndDispatch, so the loop keeps waiting
            // until it is caught.
            port.WaitAndDispatch(100ms);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }
    worker.join();
    EXPECT_EQ(result, std::nullopt);
}

TEST_F(MessagePortTest, QtEventLoopHandlesASendFromAWorker) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    std::optional<std::intptr_t> result;
    std::thread worker([&] { result = port.Send(9, 3, 0); });
    QElapsedTimer clock;
    clock.start();
    // The 5-second bound makes a missing delivery fail the test rather than hang it.
    while (seen.empty() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(result, 6);
}

}  // namespace
}  // namespace nvc::ui
