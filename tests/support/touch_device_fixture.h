// A touch device on the kernel runtime for pipeline tests: checking mode on, manual clock, a
// fake mouse class that records what it is given, a speaker recorder, and a minimal read path
// of the control device (busy check, reader attach, take a frame or hold the read).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/pipeline/frame_routing.h"
#include "driver/pipeline/mouse_delivery.h"
#include "driver/pipeline/pointer_events.h"
#include "driver/pipeline/touch_device_context.h"
#include "driver/pipeline/utility_requests.h"
#include "platform/genlib/genlib.h"
#include "platform/kernel/kernel.h"
#include "tests/support/kernel_test.h"

namespace nvc::testing {

using ByteVec = std::vector<std::uint8_t>;
ByteVec Hex(const std::string& text);

struct MouseEvent {
    std::uint16_t buttonFlags;
    std::int32_t x, y;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};
std::ostream& operator<<(std::ostream& out, const MouseEvent& e);

// The class driver above the touch device: records what it is given and consumes it unless
// told otherwise.
struct FakeMouseClass {
    std::mutex mutex;
    std::vector<MOUSE_INPUT_DATA> records;
    bool consume = true;
};

// One read request issued by the test.
struct ReadRequest {
    kernel::PIRP irp = nullptr;
    ByteVec buffer;
    std::atomic<int> completions{0};
    NTSTATUS status = STATUS_PENDING;
    ByteVec received() const;
};

// The owner's completion hook of a ReadRequest's IRP.
void RecordCompletion(kernel::PIRP irp, kernel::PVOID request);

class TouchDeviceTest : public kernel::testing::KernelTest {
  protected:
    TouchDeviceTest();
    ~TouchDeviceTest() override;

    TouchDeviceContext& AddPanel();
    void Connect(TouchDeviceContext& d);
    void Send(const ByteVec& transfer, TouchDeviceContext* d = nullptr);
    void Touch(std::uint8_t status, std::int16_t x, std::int16_t y,
               TouchDeviceContext* d = nullptr);
    void Set(std::size_t slot, std::int32_t value, TouchDeviceContext* d = nullptr);
    // Issues a read, or a wait (a device control that is held like a read but neither attaches
    // the reader nor looks at the queue first), through the minimal read path; returns the
    // request, completed or held.
    ReadRequest& Read(std::uint32_t length, TouchDeviceContext* d = nullptr);
    ReadRequest& Wait(std::uint32_t length, TouchDeviceContext* d = nullptr);

    // What the mouse class received, as (button flags, x, y), and clears it.
    std::vector<MouseEvent> TakeEvents();

    TouchDeviceContext& d() { return *panels_.front(); }

  private:
    ReadRequest& Issue(kernel::UCHAR major, std::uint32_t length, TouchDeviceContext* d);

  protected:
    kernel::SpeakerRecorder speaker;
    kernel::PDRIVER_OBJECT driver_ = nullptr;
    kernel::PDEVICE_OBJECT lower_ = nullptr;
    std::vector<TouchDeviceContext*> panels_;
    std::vector<std::unique_ptr<ReadRequest>> reads_;
    FakeMouseClass mouse_;
};

}  // namespace nvc::testing
