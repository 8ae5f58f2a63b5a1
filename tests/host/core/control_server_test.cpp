// The control device's socket front against a stand-in for the driver's control device: how a
// program's file is closed when the program goes away.
#include "host/core/control_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "common/registry_names.h"
#include "platform/channel/client.h"
#include "platform/kernel/kernel.h"
#include "tests/support/kernel_test.h"

namespace nvc::host {
namespace {

using namespace kernel;
using channel::Kind;

// The driver's control device as far as the front sees it: opens, cleanups and closes
// complete at once and are counted; a read is held. Whether a cancel completes the held read
// is up to the test: a driver that has already handed a request on completes it only later.
struct FakeControlDevice {
    static inline std::atomic<bool> honourCancel{true};
    static inline std::atomic<PIRP> held{nullptr};
    static inline std::atomic<int> cleanups{0};
    static inline std::atomic<int> closes{0};
    static inline std::atomic<KIRQL> closeIrql{HIGH_LEVEL};

    static void Reset() {
        honourCancel = true;
        held = nullptr;
        cleanups = 0;
        closes = 0;
        closeIrql = HIGH_LEVEL;
    }

    static NTSTATUS Complete(PIRP irp, NTSTATUS status) {
        irp->IoStatus = IO_STATUS_BLOCK{status, 0};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }

    static void Cancel(PDEVICE_OBJECT, PIRP irp) {
        IoReleaseCancelSpinLock(irp->CancelIrql);
        held = nullptr;
        Complete(irp, STATUS_CANCELLED);
    }

    static NTSTATUS Dispatch(PDEVICE_OBJECT, PIRP irp) {
        switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
            case IRP_MJ_READ:
                IoMarkIrpPending(irp);
                if (honourCancel) IoSetCancelRoutine(irp, &Cancel);
                held = irp;
                return STATUS_PENDING;
            case IRP_MJ_CLEANUP:
                ++cleanups;
                break;
            case IRP_MJ_CLOSE:
                closeIrql = KeGetCurrentIrql();
                ++closes;
                break;
            default:
                break;
        }
        return Complete(irp, STATUS_SUCCESS);
    }

    // The driver finishes the held read as its reader thread does: holding a spin lock.
    static void CompleteHeld(NTSTATUS status) {
        PIRP irp = held.exchange(nullptr);
        KSPIN_LOCK lock;
        KeInitializeSpinLock(&lock);
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        Complete(irp, status);
        KeReleaseSpinLock(&lock, old);
    }
};

template <typename Condition>
bool WaitUntil(Condition done, int timeoutMs = 5000) {
    for (int waited = 0; !done(); waited += 5) {
        if (waited >= timeoutMs) return false;
        ::usleep(5000);
    }
    return true;
}

class ControlServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeControlDevice::Reset();
        driver = IoCreateDriver(u"\\Driver\\FakeControl", MakePoolTag("Fake"));
        for (auto& function : driver->MajorFunction) function = &FakeControlDevice::Dispatch;
        UNICODE_STRING deviceName = MakeUnicodeString(name);
        ASSERT_EQ(IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
                  STATUS_SUCCESS);
        device->Flags &= ~DO_DEVICE_INITIALIZING;
        UNICODE_STRING linkName = MakeUnicodeString(link);
        ASSERT_EQ(IoCreateSymbolicLink(&linkName, &deviceName), STATUS_SUCCESS);

        dir = std::filesystem::temp_directory_path() /
              ("nvc-control-server-" + std::to_string(::getpid()));
        path = (dir / std::string(kControlDeviceBaseName)).string();
        control = std::make_unique<ControlServer>(nullptr);
        std::string error;
        server = channel::Server::Listen(path, -1, *control, nullptr, &error);
        ASSERT_TRUE(server) << error;
    }
    void TearDown() override {
        server.reset();
        control.reset();
        UNICODE_STRING linkName = MakeUnicodeString(link);
        IoDeleteSymbolicLink(&linkName);
        if (device) IoDeleteDevice(device);
        IoDeleteDriver(driver);
        std::filesystem::remove_all(dir);
    }

    // A program's open of the control device.
    std::unique_ptr<channel::Client> Open() {
        std::uint32_t error = 0;
        auto client = channel::Client::Connect(path, &error);
        if (!client) {
            ADD_FAILURE() << "connect failed with " << error;
            return nullptr;
        }
        EXPECT_EQ(client->Call(channel::MakeRequest(Kind::Create), 5000).status, STATUS_SUCCESS);
        return client;
    }

    // A program that opens the device, leaves a read with the driver and ends.
    void EndUnderAHeldRead() {
        auto client = Open();
        ASSERT_TRUE(client);
        channel::Message read = channel::MakeRequest(Kind::Read);
        read.length = 8;
        client->Submit(read, [](const channel::Message&) {});
        ASSERT_TRUE(WaitUntil([] { return FakeControlDevice::held != nullptr; }));
        client.reset();
        ASSERT_TRUE(WaitUntil([] { return FakeControlDevice::cleanups == 1; }));
    }

    testing::FailOnViolation failOnViolation;
    const std::u16string name = Widen(kControlDeviceName);
    const std::u16string link = Widen(kControlDeviceLink);
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT device = nullptr;
    std::filesystem::path dir;
    std::string path;
    std::unique_ptr<ControlServer> control;
    std::unique_ptr<channel::Server> server;
};

TEST_F(ControlServerTest, EndedProgramIsClosedAtOnceWhenItsRequestsCancel) {
    EndUnderAHeldRead();
    EXPECT_EQ(FakeControlDevice::held, nullptr);
    EXPECT_TRUE(WaitUntil([] { return FakeControlDevice::closes == 1; }));
}

// Closing waits for the driver without holding up other programs, and the close reaches the
// driver once its last request is done: from a thread that may wait, not from the driver's
// completion, which may come holding the driver's locks.
TEST_F(ControlServerTest, EndedProgramIsClosedOnceTheDriverCompletesWhatItHeld) {
    FakeControlDevice::honourCancel = false;
    EndUnderAHeldRead();

    auto other = Open();
    ASSERT_TRUE(other);
    EXPECT_EQ(FakeControlDevice::closes, 0) << "closed while the driver held a request";

    FakeControlDevice::CompleteHeld(STATUS_CANCELLED);
    ASSERT_TRUE(WaitUntil([] { return FakeControlDevice::closes == 1; }));
    EXPECT_EQ(FakeControlDevice::closeIrql, PASSIVE_LEVEL);
}

// What the front answers a program's requests in the orders a program may send them; a read
// is held by the driver until something ends it.
TEST_F(ControlServerTest, AnswersEachRequestInTheOrderItCame) {
    struct Step {
        Kind kind;
        NTSTATUS answer;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int closes;  // the driver's closes once the program has gone
    };
    const Case cases[] = {
        {"create twice",
         {{Kind::Create, STATUS_SUCCESS}, {Kind::Create, STATUS_INVALID_DEVICE_REQUEST}},
         1},
        {"read before create",
         {{Kind::Read, STATUS_INVALID_DEVICE_REQUEST}, {Kind::Create, STATUS_SUCCESS}},
         1},
        {"device control before create", {{Kind::DeviceControl, STATUS_INVALID_DEVICE_REQUEST}}, 0},
        {"cancel ends the held read",
         {{Kind::Create, STATUS_SUCCESS},
          {Kind::Read, STATUS_CANCELLED},
          {Kind::Cancel, STATUS_SUCCESS}},
         1},
        {"cancel with nothing held",
         {{Kind::Create, STATUS_SUCCESS}, {Kind::Cancel, STATUS_SUCCESS}},
         1},
        {"a completion sent by the program", {{Kind::Completion, STATUS_INVALID_PARAMETER}}, 0},
        {"sim without simulated panels", {{Kind::Sim, STATUS_NOT_SUPPORTED}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeControlDevice::Reset();
        std::uint32_t connectError = 0;
        auto client = channel::Client::Connect(path, &connectError);
        ASSERT_TRUE(client) << connectError;
        std::vector<std::atomic<NTSTATUS>> answers(c.steps.size());
        std::vector<std::atomic<bool>> answered(c.steps.size());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            channel::Message m = channel::MakeRequest(c.steps[i].kind);
            if (c.steps[i].kind == Kind::Read) m.length = 8;
            client->Submit(m, [&answers, &answered, i](const channel::Message& done) {
                answers[i] = done.status;
                answered[i] = true;
            });
            // The next request goes once this one is answered or held by the driver.
            ASSERT_TRUE(
                WaitUntil([&] { return answered[i] || FakeControlDevice::held != nullptr; }));
        }
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            ASSERT_TRUE(WaitUntil([&] { return answered[i].load(); })) << "step " << i;
            EXPECT_EQ(answers[i], c.steps[i].answer) << "step " << i;
        }
        client.reset();
        EXPECT_TRUE(WaitUntil([&] { return FakeControlDevice::closes == c.closes; }));
        EXPECT_EQ(FakeControlDevice::held, nullptr);
    }
}

// A sim answer that quotes a long command back must still fit in one message: a completion
// longer than the protocol allows ends the program's connection, its other requests with it.
TEST(ControlServerSimTest, LongAnswerArrivesCutToTheTransferLimit) {
    ControlServer control([](const std::string& command) {
        return ControlServer::SimAnswer{STATUS_INVALID_PARAMETER, "unknown: " + command};
    });
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nvc-control-server-sim-" + std::to_string(::getpid()));
    const std::string path = (dir / std::string(kControlDeviceBaseName)).string();
    std::string error;
    auto server = channel::Server::Listen(path, -1, control, nullptr, &error);
    ASSERT_TRUE(server) << error;
    std::uint32_t connectError = 0;
    auto client = channel::Client::Connect(path, &connectError);
    ASSERT_TRUE(client);

    const std::string longest(channel::kMaxBody - 5, 'x');
    channel::Message done =
        client->Call(channel::MakeRequest(Kind::Sim, {longest.begin(), longest.end()}), 5000);
    EXPECT_EQ(done.status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(done.data.size(), channel::kMaxTransfer);
    EXPECT_TRUE(client->Connected());
    client.reset();
    server.reset();
    std::filesystem::remove_all(dir);
}

// Recording over the control device: one recorder per connection, its lines taken in order,
// the end told once the panel has gone, and a client that fell behind told so.
TEST(ControlServerRecordTest, StartsTakesAndEndsARecording) {
    std::shared_ptr<Recorder> recorder;
    ControlServer control(nullptr, [&](std::size_t panel) {
        if (panel != 0) return ControlServer::RecordStart{nullptr, "no panel 3 (1 attached)"};
        recorder = std::make_shared<Recorder>(1000);
        return ControlServer::RecordStart{recorder, "nvc-recording 1\n"};
    });
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nvc-control-server-record-" + std::to_string(::getpid()));
    const std::string path = (dir / std::string(kControlDeviceBaseName)).string();
    std::string error;
    auto server = channel::Server::Listen(path, -1, control, nullptr, &error);
    ASSERT_TRUE(server) << error;
    std::uint32_t connectError = 0;
    auto client = channel::Client::Connect(path, &connectError);
    ASSERT_TRUE(client);
    auto call = [&](Kind kind, const std::string& text) {
        channel::Message done =
            client->Call(channel::MakeRequest(kind, {text.begin(), text.end()}), 5000);
        return std::pair{done.status, std::string(done.data.begin(), done.data.end())};
    };
    using Answer = std::pair<NTSTATUS, std::string>;
    const std::uint8_t bytes[] = {0x80, 0x01};

    EXPECT_EQ(call(Kind::Record, "next"), (Answer{STATUS_INVALID_DEVICE_REQUEST, "not recording"}));
    for (const char* bad : {"start", "start x", "start 1 2", "stop", "start -1"})
        EXPECT_EQ(call(Kind::Record, bad).first, STATUS_INVALID_PARAMETER) << bad;
    EXPECT_EQ(call(Kind::Record, "start 3"),
              (Answer{STATUS_NO_SUCH_DEVICE, "no panel 3 (1 attached)"}));
    EXPECT_EQ(call(Kind::Record, "start 0"), (Answer{STATUS_SUCCESS, "nvc-recording 1\n"}));
    EXPECT_EQ(call(Kind::Record, "start 0").first, STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(call(Kind::Record, "next"), (Answer{STATUS_SUCCESS, ""}));
    recorder->Transfer(1500, bytes);
    recorder->Transfer(2000, bytes);
    EXPECT_EQ(call(Kind::Record, "next"),
              (Answer{STATUS_SUCCESS, "transfer 500 80 01\ntransfer 1000 80 01\n"}));
    recorder->Left(3000, true);
    recorder->Transfer(3500, bytes);  // too late: the panel has gone
    EXPECT_EQ(call(Kind::Record, "next"), (Answer{STATUS_NO_MORE_ENTRIES, "unplug 2000\n"}));
    EXPECT_EQ(call(Kind::Status, "").first, STATUS_NOT_SUPPORTED);

    // Another connection records on its own; one that never takes loses the recording.
    client = channel::Client::Connect(path, &connectError);
    ASSERT_TRUE(client);
    EXPECT_EQ(call(Kind::Record, "start 0").first, STATUS_SUCCESS);
    for (std::size_t n = 0; n <= Recorder::kMostBuffered / 16; ++n) recorder->Transfer(2000, bytes);
    EXPECT_EQ(call(Kind::Record, "next").first, STATUS_DATA_ERROR);
    client.reset();
    server.reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nvc::host
