/*
 * Turns 5-byte touch reports into pointer input and synthesized events. RunPointerPath takes the
 * settings a frame was dispatched with, applies the logon gate and the click-mode release drop,
 * maps the raw point, updates the long-press state and delivers the event. In raw mode,
 * HandleRawReport keeps RawLastPoint and a hold timer instead, and that timer's DPC queues a
 * release report for the utility. The click and long-press DPCs read points saved under
 * PointerLock; the long-press DPC also rewrites the driver-wide press state under PressLock before
 * it delivers its right click.
 */
#include "driver/pipeline/pointer_events.h"

#include <algorithm>
#include <cstdlib>

#include "common/control_codes.h"
#include "driver/pipeline/mouse_delivery.h"
#include "driver/pipeline/spin_lock_guard.h"
#include "driver/pipeline/touch_mode_filter.h"
#include "driver/pipeline/utility_requests.h"

namespace nvc {

using namespace kernel;

namespace {

TouchDeviceContext& ContextOf(PVOID context) {
    return *static_cast<TouchDeviceContext*>(context);
}

// The logon gate: a panel with logon security moves no pointer until the utility enables touch.
bool LogonGateClosed(const PointerSettings& s) {
    return s.logonSecurity != 0 && InterlockedRead(&TouchDriver().TouchEnabled) == 0;
}

// Each coordinate is widened to 64 bits before subtracting. Either axis alone counts: a.x=10,
// b.x=13 with area 2 gives 3 > 2, so true.
bool MovedBeyond(RawPoint a, RawPoint b, std::int64_t area) {
    return std::llabs(std::int64_t(a.x) - b.x) > area || std::llabs(std::int64_t(a.y) - b.y) > area;
}

// Out of line, as the other rare steps below, so that the pointer path itself needs few
// registers to save.
[[gnu::noinline]] void UpdateLongPress(TouchDeviceContext& d, std::uint8_t code, RawPoint raw,
                                       AbsolutePoint at, const PointerSettings& s) {
    // The long-press DPC checks and disarms these fields under the same lock, so it sees the armed
    // flag and the point together.
    SpinLockGuard lock(d.PointerLock);
    switch (code) {
        case kTouchPress:
            d.LongPressRawPoint = raw;
            d.LongPressPoint = at;
            d.LongPressArmed = kLongPressArmed;
            // Each press sets the timer again, which replaces any earlier due time.
            KeSetTimer(&d.LongPressTimer, RelativeTime100ns(LongPressDue100ns(s.longPressTime)),
                       &d.LongPressDpc);
            break;
        case kTouchRelease:
            d.LongPressArmed = kLongPressDisarmed;  // the timer runs on and finds nothing to do
            break;
        default:
            // A move disarms once it strays beyond longPressArea from the press point; moving back
            // does not rearm it, because only a press arms.
            if (MovedBeyond(d.LongPressRawPoint, raw, s.longPressArea))
                d.LongPressArmed = kLongPressDisarmed;
            break;
    }
}

// Once per settings.
[[gnu::noinline]] void StoreChangesOnce(TouchDeviceContext& d, PointerSettings& s) {
    // StoreMappingChanges writes only while this generation is still the current one. Clearing the
    // flag makes later reports under the same settings skip the call.
    StoreMappingChanges(d, s.mapped, s.generation);
    s.changesToStore = false;
}

[[gnu::always_inline]] inline bool MapWith(TouchDeviceContext& d, PointerSettings& s, RawPoint& raw,
                                           AbsolutePoint& out) {
    if (s.changesToStore) StoreChangesOnce(d, s);
    return s.plan.Map(raw, out);
}

}  // namespace

// Written whole: the grid mapping reads the point whole.
RawPoint ReportPoint(Bytes report) {
    return WholePoint<RawPoint>(wire::LoadI16(report, 1), wire::LoadI16(report, 3));
}

bool MapRawPoint(TouchDeviceContext& d, RawPoint& raw, AbsolutePoint& out) {
    return MapWith(d, CurrentPointerSettings(d), raw, out);
}

LONGLONG LongPressDue100ns(std::int32_t longPressTimeMs) {
    // The value is clamped before it is scaled. For example, 500 ms gives 5,000,000, and 0 or a
    // negative value gives 1 ms, which is 10,000.
    return LONGLONG{std::clamp(longPressTimeMs, kLongPressMinMs, kLongPressMaxMs)} * 10'000;
}

void SetRawMode(TouchDeviceContext& d, bool on) {
    if (on) {
        // The point is reset before RawMode turns on, so the first raw report after that sees (0,
        // 0). Turning raw mode off leaves the point as it is.
        SpinLockGuard lock(d.PointerLock);
        d.RawLastPoint = {};
    }
    InterlockedExchange(&d.RawMode, on ? 1 : 0);
}

bool HandleRawReport(TouchDeviceContext& d, std::span<std::uint8_t, kTouchReportLength> report) {
    const RawPoint p = ReportPoint(report);
    SpinLockGuard lock(d.PointerLock);
    // (0, 0) stands for no earlier point, so a move with none becomes a press. A move after a
    // reported point at exactly (0, 0) is rewritten the same way.
    if (d.RawLastPoint == RawPoint{} && report[0] == kTouchMove) report[0] = kTouchPress;
    switch (report[0]) {
        case kTouchPress:
            // Only a press goes to the utility, and it arms the hold release for 2 s.
            KeSetTimer(&d.RawHoldTimer, RelativeTime100ns(kRawHoldAfterPress100ns), &d.RawHoldDpc);
            d.RawLastPoint = p;
            return true;
        case kTouchMove:
            // Jitter of up to kRawStillness units keeps the earlier due time, so a pen held nearly
            // still still gets its release.
            if (MovedBeyond(d.RawLastPoint, p, kRawStillness))
                KeSetTimer(&d.RawHoldTimer, RelativeTime100ns(kRawHoldAfterMove100ns),
                           &d.RawHoldDpc);
            d.RawLastPoint = p;
            return false;
        default:
            // A release or any other code ends the hold, so no release is synthesized.
            KeCancelTimer(&d.RawHoldTimer);
            return false;
    }
}

void RunPointerPath(TouchDeviceContext& d, PointerSettings& s, std::uint8_t code, Bytes report) {
    // With the gate closed, nothing is mapped or delivered and the long-press state stays
    // untouched.
    if (LogonGateClosed(s)) return;
    const bool clickMode = s.touchMode == touch_mode::kClick;
    // In click mode, the timer set after the delivered press sends the release, so the pen's own
    // release is dropped.
    if (clickMode && code == kTouchRelease) return;

    RawPoint raw = ReportPoint(report);
    // A failed mapping still delivers the event at kMappingFailurePoint, but it skips the
    // long-press update.
    AbsolutePoint at = kMappingFailurePoint;
    const bool mapped = MapWith(d, s, raw, at);
    if (mapped && !clickMode && s.longPressRightClick == 1) UpdateLongPress(d, code, raw, at, s);
    DeliverPointerEvent(d, code, at);
}

void LiftPressOnlyButton(TouchDeviceContext& d, const PointerSettings& s) {
    if (LogonGateClosed(s)) return;
    AbsolutePoint at;
    {
        SpinLockGuard lock(d.PointerLock);
        // The delivery code saved ClickPoint for the press in press-only mode; LiftPressedButton
        // sends nothing if the button is already up.
        at = d.ClickPoint;
    }
    LiftPressedButton(d, at);
}

void RawHoldDpcRoutine(KDPC*, PVOID context, PVOID, PVOID) {
    TouchDeviceContext& d = ContextOf(context);
    RawPoint p;
    {
        SpinLockGuard lock(d.PointerLock);
        p = d.RawLastPoint;
    }
    const auto report = EncodeTouchReport(
        {kTouchRelease, static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y)});
    QueueFrameForUtility(d, report);
}

void ClickDpcRoutine(KDPC*, PVOID context, PVOID, PVOID) {
    TouchDeviceContext& d = ContextOf(context);
    AbsolutePoint at;
    {
        SpinLockGuard lock(d.PointerLock);
        at = d.ClickPoint;
    }
    // The release goes through the button rules, so it lifts the last press's button, or nothing
    // if a long press took that press over.
    DeliverPointerEvent(d, kTouchRelease, at);
}

void LongPressDpcRoutine(KDPC*, PVOID context, PVOID, PVOID) {
    TouchDeviceContext& d = ContextOf(context);
    TouchDriverState& driver = TouchDriver();
    AbsolutePoint at;
    {
        SpinLockGuard lock(d.PointerLock);
        // Disarming under the lock makes the timer fire at most once per press. It also acts only
        // while the button mode is left.
        if (d.LongPressArmed != kLongPressArmed ||
            InterlockedRead(&driver.ButtonMode) != kButtonModeLeft)
            return;
        d.LongPressArmed = kLongPressDisarmed;
        at = d.LongPressPoint;
    }
    // The press went down as a left click. While it is down, lift it first and note that the
    // right click takes the press over, so the pen's own release later lifts nothing; press-only
    // mode may have lifted it at the lift already.
    bool liftLeft;
    {
        SpinLockGuard lock(driver.PressLock);
        liftLeft = driver.LastPressButton == MOUSE_LEFT_BUTTON_DOWN && driver.ButtonDown;
        // If the left button is still down, the pen's later release gets no button flags.
        driver.PressTakenOver = driver.ButtonDown;
        driver.LastPressButton = MOUSE_RIGHT_BUTTON_DOWN;
        driver.ButtonDown = false;  // the right click goes down and up at once
    }
    if (liftLeft) DeliverPointerRecord(d, kTouchRelease, at, MOUSE_LEFT_BUTTON_UP);
    // The mode changes only after the left lift, so that release does not use up the one-shot
    // mode. The right release below swaps it back to left and sends the right-click report.
    InterlockedExchange(&driver.ButtonMode, kButtonModeRightOnce);
    DeliverPointerRecord(d, kTouchPress, at, MOUSE_RIGHT_BUTTON_DOWN);
    DeliverPointerRecord(d, kTouchRelease, at, MOUSE_RIGHT_BUTTON_UP);
    FlushFrames(d);
}

}  // namespace nvc
