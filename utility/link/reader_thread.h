// The link's reader: a worker thread that keeps one overlapped read pending on the control
// device and hands each frame to the main window's thread through the registered message.
//
// The frame is handed over synchronously (the worker waits in Send while the main thread
// copies it), then the worker waits for the hand-off event before it reads again, so the shared
// buffer never changes under a copy. The count of bytes handed over stays here: a message
// carries no length the main thread has to trust, and a message that does not come from this
// worker finds no frame to take.
//
// Stopping never kills the thread: the read is cancelled and finishes (or, where the host never
// finishes it, the owner closes the read handle, which detaches it), the thread leaves on its
// own and is joined, so the OVERLAPPED and the buffer outlive the read. The thread never leaves
// with a read outstanding.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/message_port.h"
#include "platform/user/device_io.h"

namespace nvc::link {

class ReaderThread {
  public:
    static constexpr const char* kThreadName = "nvc-link-reader";
    static constexpr user::DWORD kReadLength = 1024;
    // The hand-off is waited for in steps, each followed by a look at the listening flag.
    static constexpr user::DWORD kHandOffWaitStepMs = 300;
    static constexpr user::DWORD kHandOffWaitMs = 15000;
    // A read that keeps failing is retried after a pause, and given up after this many
    // failures in a row. A read refused busy is retried after the pause for as long as it takes.
    static constexpr user::DWORD kErrorBackoffMs = 50;
    static constexpr int kMaxErrorsInRow = 10;

    struct Config {
        user::HANDLE readHandle = nullptr;
        user::HANDLE handOffEvent = nullptr;
        ui::MessagePort* port = nullptr;  // the main window; nothing is handed over without it
        std::uint32_t message = 0;        // the registered message
    };

    explicit ReaderThread(const Config& config);
    ~ReaderThread();
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // Asks the thread to end: clears the listening flag, cancels the pending read, refuses the
    // thread's hand-offs and wakes its wait for the read. Returns at once.
    void Stop();
    // Waits for the thread to end (after Stop, or once it has ended by itself).
    void Join();
    bool Finished() const { return finished_; }
    // Waits up to `ms` for the thread to end; false when it is still running.
    bool WaitFinished(user::DWORD ms);
    // The event of the reader's OVERLAPPED. Each reader has its own, so the completion of
    // another reader's read cannot wake this one; tests set it to play a stray signal.
    user::HANDLE ReadEvent() const { return readEvent_; }

    // Guard the shared buffer while the main thread copies from it.
    void Lock() { shared_.lock(); }
    void Unlock() { shared_.unlock(); }
    // With the lock held: the frame handed over and not yet taken.
    std::optional<std::vector<std::uint8_t>> TakeFrameLocked();

  private:
    void Run();
    // Waits until the pending read has finished and gives its count and error; false when the
    // thread was stopped meanwhile (the read has then been cancelled and is over).
    bool WaitForRead(user::OVERLAPPED& ov, user::DWORD& count, user::DWORD& error);
    void FinishCancelledRead(user::OVERLAPPED& ov);
    void HandOver(user::DWORD count);
    void PostStatus(user::DWORD status);

    const Config config_;
    const user::HANDLE readEvent_;
    std::array<std::uint8_t, kReadLength> own_{};
    std::mutex shared_;
    std::array<std::uint8_t, kReadLength> sharedBuffer_{};
    std::size_t sharedCount_ = 0;
    bool frameWaiting_ = false;
    std::atomic<bool> listening_{true};
    std::atomic<bool> finished_{false};
    std::mutex endMutex_;
    std::condition_variable ended_;
    std::thread thread_;
    std::thread::id id_;
};

}  // namespace nvc::link
