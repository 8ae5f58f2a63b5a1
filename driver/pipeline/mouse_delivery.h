// Delivery of pointer events to the mouse class driver as absolute mouse input records, the
// internal mouse control codes that connect the class driver, and the click tone on the PC
// speaker.
#pragma once

#include <cstdint>

#include "driver/pipeline/touch_device_context.h"
#include "platform/kernel/io.h"
#include "platform/kernel/timer.h"

namespace nvc {

// While it lives, the records the calling thread delivers carry `stamp` in ExtraInformation:
// the transfer being dispatched on it. Records delivered elsewhere (the timer DPCs) carry 0.
class TransferStampScope {
  public:
    explicit TransferStampScope(std::uint32_t stamp) : outer_(current_) { current_ = stamp; }
    ~TransferStampScope() { current_ = outer_; }
    TransferStampScope(const TransferStampScope&) = delete;
    TransferStampScope& operator=(const TransferStampScope&) = delete;

    // The stamp of the transfer being dispatched on this thread, 0 for none.
    static std::uint32_t Current() { return current_; }

  private:
    // Defined here, constant-initialized, so that each use is a plain thread-local access.
    static inline thread_local std::uint32_t current_ = 0;
    std::uint32_t outer_;
};

// Builds one record with `buttonFlags`, hands it to the class service at DISPATCH_LEVEL and
// runs what follows a delivered event: click tone, click-mode release timer, right-click
// report. STATUS_UNSUCCESSFUL when no class driver is connected.
kernel::NTSTATUS DeliverPointerRecord(TouchDeviceContext& d, std::uint8_t code, AbsolutePoint at,
                                      std::uint16_t buttonFlags);
// DeliverPointerRecord with the button flags of the button rules for a press or release;
// STATUS_DATA_ERROR for a code other than 0xC0..0xC2.
kernel::NTSTATUS DeliverPressOrRelease(TouchDeviceContext& d, std::uint8_t code, AbsolutePoint at);
// DeliverPointerRecord for a move: no button flags, and nothing follows it.
kernel::NTSTATUS DeliverMove(TouchDeviceContext& d, AbsolutePoint at);

// Delivers one event as a record. Inline, so that the pointer path calls the delivery of a
// move, nearly every event, itself.
inline kernel::NTSTATUS DeliverPointerEvent(TouchDeviceContext& d, std::uint8_t code,
                                            AbsolutePoint at) {
    return code == kTouchMove ? DeliverMove(d, at) : DeliverPressOrRelease(d, code, at);
}
// Delivers a release at `at` that lifts the button of the last press if it is still down, and
// nothing when it is not.
kernel::NTSTATUS LiftPressedButton(TouchDeviceContext& d, AbsolutePoint at);

// Sounds `frequency` Hz (at least 32) for `durationMs` on the PC speaker.
void Beep(TouchDeviceContext& d, std::int32_t frequency, std::int32_t durationMs);
void BeepDpcRoutine(kernel::KDPC*, kernel::PVOID context, kernel::PVOID, kernel::PVOID);
// For removal, once the beep timer is cancelled and its DPC done: switches the speaker off if
// the beep that sounds is this device's, whose timer would have ended it.
void SilenceBeep(TouchDeviceContext& d);

// Refreshes the driver-wide copies of the sound settings.
void SetSoundSettings(std::int32_t sound, std::int32_t frequency, std::int32_t duration);

// The internal device control routine of a touch device object: each request is handled
// under the device's remove lock and completed.
kernel::NTSTATUS DispatchInternalDeviceControl(kernel::PDEVICE_OBJECT device, kernel::PIRP irp);

}  // namespace nvc
