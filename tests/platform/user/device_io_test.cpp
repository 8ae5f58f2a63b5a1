/*
 * Exercises the user-mode layer that emulates Windows file and device calls (CreateFileA,
 * DeviceIoControl, overlapped ReadFile, events and last error) against a FakeControlHost. Each
 * fixture test gets a fresh host whose script decides every control reply. The tests check how
 * host statuses become Win32 errors and how many bytes reach the caller. They also cover timeouts,
 * cancellation, a host that stops and handles that are used after closing. OverlappedRead opens an
 * overlapped handle in SetUp and follows a read the host holds until a frame is queued.
 */
#include "platform/user/device_io.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <thread>

#include "common/control_codes.h"
#include "tests/support/fake_control_host.h"

namespace nvc::user {
namespace {

// The one name the layer resolves to its device; other spellings are rejected in
// WrongNamesAndMissingHostGiveFileNotFound.
constexpr const char* kDevice = "\\\\.\\Nelvacorde001";

HANDLE Open(DWORD flags) {
    return CreateFileA(kDevice, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

class DeviceIoTest : public ::testing::Test {
  protected:
    // Clears any request timeout a test set, so a shortened bound cannot carry into later tests.
    ~DeviceIoTest() override { SetDeviceRequestTimeoutOverride(std::nullopt); }
    testing::FakeControlHost host;
};

TEST(DeviceIoOpen, WrongNamesAndMissingHostGiveFileNotFound) {
    // A fresh, empty NVC_DEVICE_DIR means no host is present. So even kDevice itself is reported
    // as not found, just like malformed names and a path stepping through "..".
    char pattern[] = "/tmp/nvc-nohost-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    ::setenv("NVC_DEVICE_DIR", pattern, 1);
    for (const char* name :
         {"\\\\.\\Other", "Nelvacorde001", "\\\\.\\..\\Nelvacorde001", kDevice}) {
        SCOPED_TRACE(name);
        // Cleared first so the expected error must come from this call.
        SetLastError(0);
        EXPECT_EQ(CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
    ::rmdir(pattern);
}

TEST_F(DeviceIoTest, ControlCopiesAtMostTheOutputBufferAndMapsStatuses) {
    // Touch enable succeeds with three bytes. Select device fails, and the vendor request fails
    // only when it carries input. Any other code is refused.
    host.SetScript(
        [](std::uint32_t code, const std::vector<std::uint8_t>& input) -> testing::ControlReply {
            if (code == IOCTL_TOUCH_ENABLE) return {STATUS_SUCCESS, {1, 2, 3}};
            if (code == IOCTL_SELECT_DEVICE) return {STATUS_NO_SUCH_DEVICE, {9}};
            if (code == IOCTL_VENDOR_REQUEST)
                return {input.empty() ? STATUS_SUCCESS : STATUS_DEVICE_NOT_CONNECTED, {}};
            return {STATUS_INVALID_DEVICE_REQUEST, {}};
        });
    HANDLE h = Open(FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    std::array<std::uint8_t, 2> out{0xFF, 0xFF};
    DWORD returned = 77;
    std::uint8_t zero = 0;
    // The host sends three bytes but the output buffer holds two, so returned is 2 and only {1, 2}
    // arrive. The single zero input byte reaches the host unchanged.
    EXPECT_EQ(DeviceIoControl(h, IOCTL_TOUCH_ENABLE, &zero, 1, out.data(), 2, &returned, nullptr),
              TRUE);
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(out, (std::array<std::uint8_t, 2>{1, 2}));
    EXPECT_EQ(host.Controls().back().second, std::vector<std::uint8_t>{0});

    struct Case {
        std::uint32_t code;
        std::uint32_t error;
    };
    // NO_SUCH_DEVICE becomes ERROR_FILE_NOT_FOUND and DEVICE_NOT_CONNECTED keeps its meaning. A
    // code the script does not know, such as 0x000F0000, becomes ERROR_INVALID_FUNCTION.
    for (Case c : {Case{IOCTL_SELECT_DEVICE, ERROR_FILE_NOT_FOUND},
                   Case{IOCTL_VENDOR_REQUEST, ERROR_DEVICE_NOT_CONNECTED},
                   Case{0x000F0000, ERROR_INVALID_FUNCTION}}) {
        // Refilled each pass to show that a failed call zeroes returned and leaves the buffer
        // untouched, even though select device sends a byte back.
        out = {0xFF, 0xFF};
        returned = 77;
        EXPECT_EQ(DeviceIoControl(h, c.code, &zero, 1, out.data(), 2, &returned, nullptr), FALSE);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(out[0], 0xFF) << "an error transfers nothing";
    }
    OVERLAPPED ov{};
    // This handle was opened without FILE_FLAG_OVERLAPPED, so a request with an OVERLAPPED is
    // refused as not supported.
    EXPECT_EQ(DeviceIoControl(h, IOCTL_TOUCH_ENABLE, nullptr, 0, nullptr, 0, &returned, &ov),
              FALSE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // A null input pointer with a nonzero length is rejected before anything is sent.
    EXPECT_EQ(DeviceIoControl(h, IOCTL_TOUCH_ENABLE, nullptr, 5, nullptr, 0, &returned, nullptr),
              FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CloseHandle(h), TRUE);
    // A second close, and any later use of the closed handle, fail with ERROR_INVALID_HANDLE.
    EXPECT_EQ(CloseHandle(h), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DeviceIoControl(h, IOCTL_TOUCH_ENABLE, nullptr, 0, nullptr, 0, &returned, nullptr),
              FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceIoTest, RequestTheHostNeverAnswersTimesOut) {
    // Shortens the wait to 50 so the test does not sit out the full bound.
    SetDeviceRequestTimeoutOverride(50);  // the bound is 5 s; the rule is the same
    // The host takes this code and never answers it.
    host.SetSilentCode(IOCTL_CALIB_END);
    HANDLE h = Open(FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::array<std::uint8_t, 1> out{0xFF};
    DWORD returned = 77;
    // Expiry gives ERROR_SEM_TIMEOUT, reports no bytes and leaves the buffer as it was.
    EXPECT_EQ(DeviceIoControl(h, IOCTL_CALIB_END, nullptr, 0, out.data(), 1, &returned, nullptr),
              FALSE);
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(out[0], 0xFF);
    // The handle stays usable for the next request.
    EXPECT_EQ(DeviceIoControl(h, IOCTL_TOUCH_ENABLE, nullptr, 0, out.data(), 1, &returned, nullptr),
              TRUE);
    CloseHandle(h);
}

// A handle that only holds something open in the driver sends nothing, yet learns without a
// request and without waiting that its host has ended the connection.
TEST_F(DeviceIoTest, AnIdleHandleLearnsThatItsHostHasGone) {
    HANDLE h = Open(FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeviceStillConnected(h), TRUE);
    EXPECT_EQ(DeviceStillConnected(h), TRUE) << "a look that found nothing changes nothing";
    // Stopping the host is enough for DeviceStillConnected to see the closed connection without
    // sending a request.
    host.Stop();
    EXPECT_EQ(DeviceStillConnected(h), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    CloseHandle(h);
    // Once closed, the handle is reported invalid rather than disconnected.
    EXPECT_EQ(DeviceStillConnected(h), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Each test starts with an overlapped handle and an event attached to ov; TearDown closes both.
class OverlappedRead : public DeviceIoTest {
  protected:
    void SetUp() override {
        file = Open(FILE_FLAG_OVERLAPPED);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Auto-reset, so one successful wait consumes the completion signal.
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ov.hEvent = event;
    }
    void TearDown() override {
        CloseHandle(file);
        CloseHandle(event);
    }
    // Starts a read and checks that it is pending.
    void StartRead(std::uint8_t* into, DWORD n) {
        // The byte count pointer is null, as the overlapped form requires; the count comes later
        // from GetOverlappedResult.
        EXPECT_EQ(ReadFile(file, into, n, nullptr, &ov), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    HANDLE file = nullptr;
    HANDLE event = nullptr;
    OVERLAPPED ov{};
    std::array<std::uint8_t, 1024> buffer{};
};

TEST_F(OverlappedRead, CompletesLaterWithTheFrame) {
    StartRead(buffer.data(), 1024);
    // Waits until the host holds the read, so the checks below see it pending rather than not yet
    // delivered.
    ASSERT_TRUE(host.WaitForHeldRead());
    DWORD n = 5;
    // With bWait FALSE, a read that is still pending fails with ERROR_IO_INCOMPLETE.
    EXPECT_EQ(GetOverlappedResult(file, &ov, &n, FALSE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);

    // Four queued bytes complete the held read: the event fires, n becomes 4 and the last byte,
    // 0x12, lands at buffer[3].
    host.QueueFrame({0x55, 2, 0x34, 0x12});
    ASSERT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(GetOverlappedResult(file, &ov, &n, FALSE), TRUE);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buffer[3], 0x12);

    // A frame queued before the read completes it at once; the length bounds the copy.
    host.QueueFrame({1, 2, 3});
    StartRead(buffer.data(), 2);
    // Three bytes were waiting but the read asks for two, so it completes with n equal to 2.
    EXPECT_EQ(GetOverlappedResult(file, &ov, &n, TRUE), TRUE);
    EXPECT_EQ(n, 2u);
}

TEST_F(OverlappedRead, SecondReadIsBusyAndCancelAborts) {
    StartRead(buffer.data(), 1024);
    ASSERT_TRUE(host.WaitForHeldRead());

    HANDLE other = Open(FILE_FLAG_OVERLAPPED);
    HANDLE otherEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED otherOv{};
    otherOv.hEvent = otherEvent;
    std::array<std::uint8_t, 16> otherBuffer{};
    // A read on a second handle while the first is held fails, and GetOverlappedResult reports
    // ERROR_BUSY.
    EXPECT_EQ(ReadFile(other, otherBuffer.data(), 16, nullptr, &otherOv), FALSE);
    DWORD n = 0;
    EXPECT_EQ(GetOverlappedResult(other, &otherOv, &n, TRUE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    EXPECT_EQ(WaitForSingleObject(otherEvent, 0), WAIT_OBJECT_0) << "manual reset stays set";
    EXPECT_EQ(WaitForSingleObject(otherEvent, 0), WAIT_OBJECT_0);
    CloseHandle(other);
    CloseHandle(otherEvent);

    // Cancelling the held read completes it with ERROR_OPERATION_ABORTED and no bytes.
    EXPECT_EQ(CancelIo(file), TRUE);
    EXPECT_EQ(GetOverlappedResult(file, &ov, &n, TRUE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(n, 0u);
}

TEST_F(OverlappedRead, HostThatDiesCompletesEverythingWithNotConnected) {
    StartRead(buffer.data(), 1024);
    ASSERT_TRUE(host.WaitForHeldRead());
    // Stopping the host completes the held read and signals its event within the 2 s wait.
    host.Stop();
    ASSERT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    DWORD n = 0;
    EXPECT_EQ(GetOverlappedResult(file, &ov, &n, FALSE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    // The handle stays disconnected afterwards, so later control requests fail the same way.
    EXPECT_EQ(DeviceIoControl(file, IOCTL_CALIB_END, nullptr, 0, nullptr, 0, &n, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(OverlappedRead, ClosingDetachesAPendingReadFromItsBuffer) {
    auto owned = std::make_unique<std::array<std::uint8_t, 1024>>();
    StartRead(owned->data(), 1024);
    ASSERT_TRUE(host.WaitForHeldRead());
    // Closing must detach the pending read from owned before that buffer is freed.
    CloseHandle(file);
    // Cleared so TearDown does not close the same handle again.
    file = nullptr;
    owned.reset();  // the sanitizer build catches any late write
    host.QueueFrame({1, 2, 3, 4, 5});
    // A frame arriving after the close neither writes into the freed buffer nor signals the event.
    EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
}

TEST(DeviceIoEvents, AutoAndManualResetAndBadHandles) {
    // Created signalled and auto-reset. The first wait takes the signal, so the second times out
    // until another thread sets it.
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 10), WAIT_TIMEOUT);
    std::thread setter([&] { SetEvent(autoEvent); });
    EXPECT_EQ(WaitForSingleObject(autoEvent, 5000), WAIT_OBJECT_0);
    setter.join();

    // A manual-reset event stays signalled across waits until ResetEvent clears it.
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    // Named events are refused with ERROR_NOT_SUPPORTED.
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(autoEvent);
    CloseHandle(manual);
    // After CloseHandle, waiting gives WAIT_FAILED and SetEvent fails with ERROR_INVALID_HANDLE.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
    EXPECT_EQ(SetEvent(manual), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(DeviceIoLastError, IsPerThread) {
    // The new thread starts from 0, and its own value, 995, does not reach this thread's 170.
    SetLastError(170);
    std::thread other([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(995);
    });
    other.join();
    EXPECT_EQ(GetLastError(), 170u);
}

}  // namespace
}  // namespace nvc::user
