// The touch driver loaded on the kernel runtime, as the system would run it: driver entry with
// the service key path over a temporary registry store, simulated panels on a USB bus, each
// added and started through plug and play, and requests sent to the control device on file
// objects. Checking mode is on and the clock is manual; the panels are polled by hand, one
// millisecond per step, while the driver's reader threads run for real, so every wait for the
// driver is a bounded loop of steps until what the test expects is there.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/frames.h"
#include "driver/pipeline/touch_device_context.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry_store.h"
#include "platform/usb/bus.h"
#include "sim/usb_backend.h"
#include "tests/support/kernel_test.h"

namespace nvc::testing {

using ByteVec = std::vector<std::uint8_t>;

// The instance a test's one panel is plugged as, and the controller's information request.
inline constexpr char kInstance[] = "5&1a2b3c4d&0&1";
inline const ByteVec kInfoCommand = {kInformationFrameByte};

// The simulated panel behind a bus backend that records what the driver asks of it and can
// hand out a configuration descriptor changed on purpose.
class RecordingBackend : public usb::DeviceBackend {
  public:
    explicit RecordingBackend(const sim::PanelConfig& config) : sim_(config) {}

    usb::TransferResult GetDescriptor(std::uint8_t type, std::uint8_t index,
                                      std::uint16_t languageId,
                                      std::span<std::uint8_t> out) override;
    USBD_STATUS SetConfiguration(std::uint8_t value) override;
    usb::TransferResult SendVendorRequest(const usb::VendorRequest& request,
                                          std::span<std::uint8_t> data) override;
    void StartInterruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                          usb::InterruptCompletion done) override;
    void CancelInterruptIn(std::uint8_t endpoint) override;
    USBD_STATUS ResetPipe(std::uint8_t endpoint) override;
    void OnUnplug(std::function<void()> handler) override;

    usb::SimBackend& Sim() { return sim_; }

    struct Vendor {
        usb::VendorRequest request;
        std::size_t length;
    };
    // Set before the panel is plugged: edits the whole configuration descriptor, and cuts
    // what a read returns to at most this many bytes.
    std::function<void(ByteVec&)> editConfiguration;
    std::optional<std::size_t> configurationBytesReturned;

    std::vector<std::size_t> ConfigurationReads();  // buffer size of each read
    std::vector<Vendor> VendorRequests();
    int InterruptStarts() const { return starts_; }
    int FailedTransfers() const { return failures_; }
    // An interrupt transfer is waiting on the device.
    bool Armed();

  private:
    usb::SimBackend sim_;
    std::mutex mutex_;
    std::vector<std::size_t> configurationReads_;
    std::vector<Vendor> vendorRequests_;
    bool armed_ = false;
    std::atomic<int> starts_{0};
    std::atomic<int> failures_{0};
};

struct Panel {
    std::unique_ptr<RecordingBackend> backend;
    kernel::PDEVICE_OBJECT physical = nullptr;
    kernel::PDEVICE_OBJECT touch = nullptr;  // the driver's device object
    std::string instance;

    TouchDeviceContext& d() const { return *TouchContext(touch); }
    usb::SimBackend& sim() const { return backend->Sim(); }
};

// One request the test sent; completed or held by the driver.
struct Request {
    kernel::PIRP irp = nullptr;
    ByteVec buffer;
    NTSTATUS dispatched = STATUS_PENDING;  // what the dispatch routine returned

    std::mutex mutex;
    std::condition_variable changed;
    bool completed = false;
    NTSTATUS status = STATUS_PENDING;
    kernel::ULONG_PTR information = 0;
    std::function<void()> onComplete;  // runs inside the completion, before it returns

    bool Done();
    ByteVec Received();
};

class DriverTest : public kernel::testing::KernelTest {
  protected:
    DriverTest();
    ~DriverTest() override;

    // Plugs a simulated panel with instance identifier `instance`, adds and starts it.
    // `prepare` sees the panel on the bus before the driver does. The start status is returned
    // through `startStatus` when given; otherwise the start must succeed. A panel whose start
    // failed is taken off the bus again but kept for the test to look at.
    Panel* Plug(const std::string& instance, const sim::PanelConfig& config = {},
                const std::function<void(Panel&)>& prepare = {}, NTSTATUS* startStatus = nullptr);
    // The panel leaves: unplugged (surprise removal first) or removed in an orderly way.
    void Unplug(Panel* panel, bool surprise = true);
    // Unplug on another thread while the test holds a request on the panel: returns once the
    // removal has begun and waits for that request. FinishRemoval lets it end the panel.
    void BeginRemoval(Panel* panel, bool surprise = true);
    void FinishRemoval();

    // Opens `device` (the control device when null) on a new file object.
    NTSTATUS Open(kernel::PFILE_OBJECT* file, kernel::PDEVICE_OBJECT device = nullptr);
    kernel::PFILE_OBJECT OpenControl();
    // `onComplete` runs inside the completion of the close request, before the driver's close
    // routine returns.
    NTSTATUS Close(kernel::PFILE_OBJECT file, std::function<void()> onComplete = {});

    Request& Read(kernel::PFILE_OBJECT file, std::uint32_t length = 1024);
    Request& Write(kernel::PFILE_OBJECT file, const ByteVec& data);
    Request& Control(kernel::PFILE_OBJECT file, kernel::ULONG code, const ByteVec& input = {},
                     std::uint32_t outputLength = 0, std::function<void()> onComplete = {});
    // The selection by the name the utility sends: "USB#" + instance, as UTF-16LE bytes.
    NTSTATUS Select(kernel::PFILE_OBJECT file, std::u16string_view name);
    NTSTATUS Vendor(kernel::PFILE_OBJECT file, const ByteVec& command);

    // One millisecond: the clock advances and every panel is polled.
    void Step();
    // Steps until `done` holds; false after about three seconds.
    bool StepUntil(const std::function<bool()>& done);
    bool StepUntilDone(Request& request);
    // Steps until the driver has taken in everything the panel sent and reads again.
    bool Drain(Panel* panel);
    // Steps `count` times, for what must not happen.
    void StepFor(int count);

    bool TransferInFlight(Panel* panel);
    // The driver's transfer is in flight and has reached the panel.
    bool TransferWaiting(Panel* panel);
    void WriteSetting(std::string_view subkey, std::string_view name, std::int32_t value);

    // The status of a request that completed at once; the request is freed.
    NTSTATUS Finish(Request& request);
    NTSTATUS SendSync(kernel::PDEVICE_OBJECT device, kernel::UCHAR major, kernel::UCHAR minor,
                      kernel::PFILE_OBJECT file = nullptr,
                      const std::function<void(kernel::IO_STACK_LOCATION&)>& fill = {},
                      std::function<void()> onComplete = {});
    // A device power state for the panel, as the power manager sets it.
    NTSTATUS SetDevicePower(Panel* panel, kernel::DEVICE_POWER_STATE state);

    kernel::PDRIVER_OBJECT driver_ = nullptr;
    kernel::SpeakerRecorder speaker_;

  private:
    Request& Send(kernel::PDEVICE_OBJECT device, kernel::PFILE_OBJECT file,
                  const std::function<void(kernel::IO_STACK_LOCATION&)>& fill, ByteVec buffer,
                  std::function<void()> onComplete = {});

    kernel::testing::TemporaryRegistry registry_;
    std::unique_ptr<usb::UsbBus> bus_;
    std::vector<std::unique_ptr<Panel>> panels_;
    Panel* leaving_ = nullptr;  // the panel of BeginRemoval, whose remove lock the test holds
    std::thread remover_;
    std::vector<std::unique_ptr<Panel>> failedPanels_;
    std::vector<std::unique_ptr<kernel::FILE_OBJECT>> files_;
    std::vector<kernel::PFILE_OBJECT> openFiles_;
    std::mutex requestsMutex_;
    std::vector<std::unique_ptr<Request>> requests_;
};

// "USB#" + instance, as the utility builds the key.
std::u16string SelectName(const std::string& instance);

}  // namespace nvc::testing
