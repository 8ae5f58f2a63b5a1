#include "driver/pipeline/mouse_delivery.h"

#include <atomic>
#include <cstring>
#include <optional>

#include "common/control_codes.h"
#include "driver/pipeline/complete_request.h"
#include "driver/pipeline/spin_lock_guard.h"
#include "driver/pipeline/touch_mode_filter.h"
#include "driver/pipeline/utility_requests.h"
#include "platform/kernel/port.h"

namespace nvc {

using namespace kernel;

namespace {

inline constexpr std::int16_t kLowestBeepHz = 32;
inline constexpr UCHAR kChannel2SquareWave = 0xB6;
inline constexpr UCHAR kSpeakerBits = 0x03;
inline constexpr std::uint16_t kButtonDownFlags = MOUSE_LEFT_BUTTON_DOWN | MOUSE_RIGHT_BUTTON_DOWN;
inline constexpr std::uint16_t kButtonUpFlags = MOUSE_LEFT_BUTTON_UP | MOUSE_RIGHT_BUTTON_UP;
inline constexpr LONGLONG kClickRelease100ns = 10 * 10'000;

std::atomic_ref<PSERVICE_CALLBACK_ROUTINE> ClassService(TouchDeviceContext& d) {
    return std::atomic_ref<PSERVICE_CALLBACK_ROUTINE>(d.ClassService);
}

std::uint16_t LastPressButtonUp(const TouchDriverState& driver) {
    return driver.LastPressButton == MOUSE_RIGHT_BUTTON_DOWN ? MOUSE_RIGHT_BUTTON_UP
                                                             : MOUSE_LEFT_BUTTON_UP;
}

// The button rules: a press goes down on the right button while the button mode asks for it,
// else on the left; a release lifts the button of the last press, unless a long-press right
// click has already taken that press over. A move has none. Out of line, so that the moves'
// path saves no registers for it.
[[gnu::noinline]] std::uint16_t PressOrReleaseButtonFlags(std::uint8_t code) {
    TouchDriverState& driver = TouchDriver();
    SpinLockGuard lock(driver.PressLock);
    if (code == kTouchPress) {
        driver.LastPressButton = InterlockedRead(&driver.ButtonMode) == kButtonModeRightOnce
                                     ? MOUSE_RIGHT_BUTTON_DOWN
                                     : MOUSE_LEFT_BUTTON_DOWN;
        driver.ButtonDown = true;
        driver.PressTakenOver = false;
        return driver.LastPressButton;
    }
    if (driver.PressTakenOver) {
        driver.PressTakenOver = false;
        return 0;
    }
    driver.ButtonDown = false;
    return LastPressButtonUp(driver);
}

// A record without button flags sounds nothing; the silencing rule below then waits for the
// next record that has some.
void SoundAfterEvent(TouchDeviceContext& d, std::uint16_t buttonFlags) {
    if (buttonFlags == 0) return;
    TouchDriverState& driver = TouchDriver();
    std::int32_t frequency, duration;
    bool beep;
    {
        SpinLockGuard lock(driver.SoundLock);
        // Silence until the settings are read again.
        if (driver.SoundFrequency == 0 || driver.SoundDuration == 0) driver.Sound = sound::kOff;
        beep = (driver.Sound == sound::kOnPress && (buttonFlags & kButtonDownFlags) != 0) ||
               (driver.Sound == sound::kOnRelease && (buttonFlags & kButtonUpFlags) != 0);
        frequency = driver.SoundFrequency;
        duration = driver.SoundDuration;
    }
    if (beep) Beep(d, frequency, duration);
}

void SpeakerOff() {
    const UCHAR gate = READ_PORT_UCHAR(PortAddress(kSpeakerGatePort));
    WRITE_PORT_UCHAR(PortAddress(kSpeakerGatePort), gate & ~kSpeakerBits);
}

// The report goes where control requests go, taken the same way: a selected panel that is
// leaving either gets it before its removal flushes it, or not at all.
void SendRightClickReport(AbsolutePoint at) {
    TouchDeviceContext* selected = nullptr;
    if (!NT_SUCCESS(AcquireSelectedDevice(&at, &selected))) return;
    QueueFrameForUtility(*selected, EncodeRightClickReport({at.x, at.y}));
    genlib::GenericReleaseRemoveLock(&selected->RemoveLock, &at);
}

// What follows a delivered press, release or record with button flags: the click tone, and,
// once the class driver took the record, the click point and click-mode release timer after a
// press and the right-click report after a one-shot right button's release.
[[gnu::noinline]] void FollowDelivery(TouchDeviceContext& d, std::uint8_t code, AbsolutePoint at,
                                      std::uint16_t buttonFlags, std::uint32_t consumed) {
    SoundAfterEvent(d, buttonFlags);
    if (consumed != 1) return;

    if (code == kTouchPress) {
        const std::int32_t touchMode = ReadSetting(d, slot::TouchMode);
        if (touchMode == touch_mode::kClick || touchMode == touch_mode::kPressOnly) {
            SpinLockGuard lock(d.PointerLock);
            d.ClickPoint = at;
        }
        if (touchMode == touch_mode::kClick)
            KeSetTimer(&d.ClickTimer, RelativeTime100ns(kClickRelease100ns), &d.ClickDpc);
    }
    if (code == kTouchRelease &&
        InterlockedCompareExchange(&TouchDriver().ButtonMode, kButtonModeLeft,
                                   kButtonModeRightOnce) == kButtonModeRightOnce)
        SendRightClickReport(at);
}

// Hands one record to the class service at DISPATCH_LEVEL: how many records it took, or none
// when no class driver is connected.
[[gnu::always_inline]] inline std::optional<std::uint32_t> ServiceRecord(
    TouchDeviceContext& d, AbsolutePoint at, std::uint16_t buttonFlags) {
    // A record per call: the reader thread and the DPCs deliver independently.
    MOUSE_INPUT_DATA record{};
    record.Flags = MOUSE_MOVE_ABSOLUTE;
    record.ButtonFlags = buttonFlags;
    record.LastX = at.x;
    record.LastY = at.y;
    record.ExtraInformation = TransferStampScope::Current();

    const PSERVICE_CALLBACK_ROUTINE service = ClassService(d).load(std::memory_order_acquire);
    if (service == nullptr) return std::nullopt;
    std::uint32_t consumed = 0;
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    service(d.ClassDeviceObject, &record, &record + 1, &consumed);
    KeLowerIrql(irql);
    return consumed;
}

}  // namespace

NTSTATUS DeliverPressOrRelease(TouchDeviceContext& d, std::uint8_t code, AbsolutePoint at) {
    if (!IsTouchStatus(code)) return STATUS_DATA_ERROR;
    return DeliverPointerRecord(d, code, at, PressOrReleaseButtonFlags(code));
}

NTSTATUS DeliverMove(TouchDeviceContext& d, AbsolutePoint at) {
    return ServiceRecord(d, at, 0) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS DeliverPointerRecord(TouchDeviceContext& d, std::uint8_t code, AbsolutePoint at,
                              std::uint16_t buttonFlags) {
    const auto consumed = ServiceRecord(d, at, buttonFlags);
    if (!consumed) return STATUS_UNSUCCESSFUL;
    // A move without button flags has nothing to follow.
    if (code != kTouchMove || buttonFlags != 0) FollowDelivery(d, code, at, buttonFlags, *consumed);
    return STATUS_SUCCESS;
}

NTSTATUS LiftPressedButton(TouchDeviceContext& d, AbsolutePoint at) {
    TouchDriverState& driver = TouchDriver();
    std::uint16_t buttonFlags;
    {
        SpinLockGuard lock(driver.PressLock);
        if (!driver.ButtonDown) return STATUS_SUCCESS;
        driver.ButtonDown = false;
        buttonFlags = LastPressButtonUp(driver);
    }
    return DeliverPointerRecord(d, kTouchRelease, at, buttonFlags);
}

void Beep(TouchDeviceContext& d, std::int32_t frequency, std::int32_t durationMs) {
    std::int16_t hz = static_cast<std::int16_t>(frequency);
    if (hz <= kLowestBeepHz) hz = kLowestBeepHz;
    const auto divisor = static_cast<std::uint16_t>(kTimerInputHz / static_cast<ULONG>(hz));
    WRITE_PORT_UCHAR(PortAddress(kTimerControlPort), kChannel2SquareWave);
    WRITE_PORT_UCHAR(PortAddress(kTimerChannel2Port), static_cast<UCHAR>(divisor & 0xFF));
    WRITE_PORT_UCHAR(PortAddress(kTimerChannel2Port), static_cast<UCHAR>(divisor >> 8));
    const UCHAR gate = READ_PORT_UCHAR(PortAddress(kSpeakerGatePort));
    WRITE_PORT_UCHAR(PortAddress(kSpeakerGatePort), gate | kSpeakerBits);
    InterlockedExchangePointer(&TouchDriver().BeepOwner, &d);
    const LONGLONG duration = static_cast<std::uint16_t>(durationMs);
    KeSetTimer(&d.BeepTimer, RelativeTime100ns(duration * 10'000), &d.BeepDpc);
}

void BeepDpcRoutine(KDPC*, PVOID context, PVOID, PVOID) {
    InterlockedCompareExchangePointer(&TouchDriver().BeepOwner, nullptr, context);
    SpeakerOff();
}

void SilenceBeep(TouchDeviceContext& d) {
    if (InterlockedCompareExchangePointer(&TouchDriver().BeepOwner, nullptr, &d) == &d)
        SpeakerOff();
}

void SetSoundSettings(std::int32_t sound, std::int32_t frequency, std::int32_t duration) {
    TouchDriverState& driver = TouchDriver();
    SpinLockGuard lock(driver.SoundLock);
    driver.Sound = sound;
    driver.SoundFrequency = frequency;
    driver.SoundDuration = duration;
}

namespace {

NTSTATUS HandleMouseInternalControl(TouchDeviceContext& d, PIRP irp) {
    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const auto& p = stack->Parameters.DeviceIoControl;
    NTSTATUS status;
    ULONG_PTR information = 0;
    switch (p.IoControlCode) {
        case IOCTL_INTERNAL_MOUSE_CONNECT: {
            const auto* connect = static_cast<const CONNECT_DATA*>(p.Type3InputBuffer);
            if (ClassService(d).load(std::memory_order_acquire) != nullptr) {
                status = STATUS_SHARING_VIOLATION;
            } else if (p.InputBufferLength < sizeof(CONNECT_DATA) || connect == nullptr ||
                       connect->ClassService == nullptr) {
                status = STATUS_INVALID_PARAMETER;
            } else {
                d.ClassDeviceObject = connect->ClassDeviceObject;
                ClassService(d).store(connect->ClassService, std::memory_order_release);
                status = STATUS_SUCCESS;
            }
            break;
        }
        case IOCTL_MOUSE_QUERY_ATTRIBUTES:
            if (p.OutputBufferLength < sizeof(MOUSE_ATTRIBUTES)) {
                status = STATUS_BUFFER_TOO_SMALL;
            } else {
                std::memcpy(irp->AssociatedIrp.SystemBuffer, &d.MouseAttributes,
                            sizeof(MOUSE_ATTRIBUTES));
                information = sizeof(MOUSE_ATTRIBUTES);
                status = STATUS_SUCCESS;
            }
            break;
        case IOCTL_INTERNAL_MOUSE_DISCONNECT:
            status = STATUS_NOT_IMPLEMENTED;
            break;
        case IOCTL_INTERNAL_MOUSE_ENABLE:
        case IOCTL_INTERNAL_MOUSE_DISABLE:
            status = STATUS_NOT_SUPPORTED;
            break;
        default:
            status = STATUS_INVALID_DEVICE_REQUEST;
            break;
    }
    return CompleteRequest(irp, status, information);
}

}  // namespace

NTSTATUS DispatchInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    TouchDeviceContext& d = *TouchContext(device);
    NTSTATUS status = genlib::GenericAcquireRemoveLock(&d.RemoveLock, irp);
    if (!NT_SUCCESS(status)) return CompleteRequest(irp, status);
    status = HandleMouseInternalControl(d, irp);
    genlib::GenericReleaseRemoveLock(&d.RemoveLock, irp);
    return status;
}

}  // namespace nvc
