// The reader on its own against the driver stand-in; the test plays the main window's thread.
#include "utility/link/reader_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/fake_control_host.h"
#include "tests/support/thread_switches.h"

namespace nvc::link {
namespace {

using namespace std::chrono_literals;

class ReaderThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file = user::CreateFileA("\\\\.\\Nelvacorde001", user::GENERIC_READ, 0, nullptr,
                                 user::OPEN_EXISTING, user::FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(file, user::INVALID_HANDLE_VALUE);
        handOff = user::CreateEventA(nullptr, user::FALSE, user::FALSE, nullptr);
        // Takes each frame as the main window does and lets the reader go on.
        port.SetHandler([this](std::uint32_t, std::uintptr_t wParam, std::intptr_t lParam) {
            if (wParam == 0) {
                statuses.push_back(lParam);
                return std::intptr_t{0};
            }
            reader->Lock();
            if (auto frame = reader->TakeFrameLocked()) frames.push_back(std::move(*frame));
            reader->Unlock();
            user::SetEvent(handOff);
            return std::intptr_t{0};
        });
        reader = std::make_unique<ReaderThread>(ReaderThread::Config{file, handOff, &port, 0xC000});
    }
    void TearDown() override {
        reader.reset();
        user::CloseHandle(file);
        user::CloseHandle(handOff);
    }

    nvc::testing::FakeControlHost device;
    ui::MessagePort port;
    user::HANDLE file = nullptr;
    user::HANDLE handOff = nullptr;
    std::unique_ptr<ReaderThread> reader;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::intptr_t> statuses;
};

TEST_F(ReaderThreadTest, SignalWhileTheReadRunsKeepsItWaiting) {
    ASSERT_TRUE(device.WaitForHeldRead());
    // Signal the read event until the reader, not this test, has taken a signal.
    do {
        user::SetEvent(reader->ReadEvent());
        std::this_thread::sleep_for(1ms);
    } while (user::WaitForSingleObject(reader->ReadEvent(), 0) == user::WAIT_OBJECT_0);

    // A reader that took the signal for a finished read reports 996 at once.
    EXPECT_EQ(port.WaitAndDispatch(300ms), 0u);
    EXPECT_EQ(device.BusyReads(), 0) << "no second read on the same OVERLAPPED";
    device.QueueFrame({0xF2, 1, 2});
    ASSERT_EQ(port.WaitAndDispatch(2000ms), 1u);
    EXPECT_EQ(frames, (std::vector<std::vector<std::uint8_t>>{{0xF2, 1, 2}}));
    EXPECT_TRUE(statuses.empty());
    EXPECT_FALSE(reader->Finished());
}

// A read may wait for a touch all day (while the right button is selected): the reader sleeps
// meanwhile, and a stop still ends it at once.
TEST_F(ReaderThreadTest, SleepsWhileItsReadWaitsAndStopsAtOnce) {
    ASSERT_TRUE(device.WaitForHeldRead());
    std::this_thread::sleep_for(100ms);  // into its wait
    const auto before = nvc::testing::SwitchesOfThread(ReaderThread::kThreadName);
    ASSERT_TRUE(before) << "no thread named " << ReaderThread::kThreadName;
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(nvc::testing::SwitchesOfThread(ReaderThread::kThreadName), before);
    reader->Stop();
    EXPECT_TRUE(reader->WaitFinished(1000));
    EXPECT_TRUE(statuses.empty());
}

}  // namespace
}  // namespace nvc::link
