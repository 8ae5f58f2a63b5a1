// Arbitrary interrupt transfers through a touch device's frame assembler and everything behind
// it (routing, raw mode, pointer path, utility queue): no crash, no pool left behind, and the
// utility's queue never grows past its bound.
//
// Input: a first byte of options (touch mode, raw mode, reader attached, long press), then
// chunks of a header byte (length 0..8 in its value modulo 9; bit 7: the next byte becomes the
// last command byte) followed by the transfer's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "driver/pipeline/frame_routing.h"
#include "driver/pipeline/pointer_events.h"
#include "driver/pipeline/touch_device_context.h"
#include "platform/kernel/kernel.h"

namespace {

using namespace nvc;
using namespace nvc::kernel;

struct Harness {
    ManualClock clock;
    PDRIVER_OBJECT driver = IoCreateDriver(u"\\Driver\\AssembleFuzz", kDriverTag);
    PDEVICE_OBJECT lower = nullptr;
    TouchDeviceContext* d = nullptr;

    Harness() {
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower);
        d = CreatePipelineOnlyDevice(driver, lower);
        if (!d) std::abort();
        ResetTouchDriverState();
        InterlockedExchange(&TouchDriver().ButtonMode, kButtonModeLeft);
        SelectDevice(d->Self);
    }
};

Harness& TheHarness() {
    static Harness* harness = new Harness;  // lives for the whole run
    return *harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Harness& h = TheHarness();
    TouchDeviceContext& d = *h.d;

    const std::uint8_t options = data[0];
    DeviceSettings settings;
    settings[slot::TouchMode] = options & 7;
    settings[slot::LongP_RClick] = (options >> 5) & 1;
    settings[slot::LongP_Time] = 5;
    PublishSettings(d, settings);
    SetRawMode(d, (options & 8) != 0);
    SetReaderAttached(d.FrameQueue, (options >> 4) & 1);
    d.Assembler = FrameAssembler{};

    std::size_t at = 1;
    while (at < size) {
        const std::uint8_t header = data[at++];
        if ((header & 0x80) != 0 && at < size) {
            const std::uint8_t command = data[at++];
            SetLastCommandBytes(d, Bytes(&command, 1));
        }
        std::size_t length = header % 9;
        if (length > size - at) length = size - at;
        AssembleTransfer(d, data + at, static_cast<std::uint32_t>(length));
        at += length;
        if (QueuedFrameCount(d.FrameQueue) > kUtilityQueueCapacity) std::abort();
    }
    h.clock.Advance(2500);  // let every timer of this input fire
    StopTouchPipeline(d);
    if (!PoolOutstanding(kDriverTag).empty()) std::abort();
    return 0;
}
