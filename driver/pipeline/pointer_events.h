// What a touch report means as pointer input: the pointer path (logon gate, click mode,
// mapping, long-press right click), raw (calibration) mode with its held-still release, and
// the timer DPCs that deliver the synthesized events.
#pragma once

#include <cstdint>
#include <span>

#include "common/frames.h"
#include "driver/pipeline/touch_device_context.h"
#include "platform/kernel/timer.h"

namespace nvc {

// Raw hold: 2 s after a press, 1.5 s after the last move of more than kRawStillness units.
inline constexpr kernel::LONGLONG kRawHoldAfterPress100ns = 20'000'000;
inline constexpr kernel::LONGLONG kRawHoldAfterMove100ns = 15'000'000;
inline constexpr std::int32_t kRawStillness = 2;
// LongP_Time is clamped to this range of milliseconds.
inline constexpr std::int32_t kLongPressMinMs = 1;
inline constexpr std::int32_t kLongPressMaxMs = 214'748;

// The report's x and y, sign-extended.
RawPoint ReportPoint(Bytes report);

// Maps with the device's current settings (CurrentPointerSettings), the same way as the
// pointer path; defaults the linear transform stores are kept in the device's settings until
// the next settings read.
bool MapRawPoint(TouchDeviceContext& d, RawPoint& raw, AbsolutePoint& out);

// Raw mode on (RawLastPoint back to (0, 0)) or off.
void SetRawMode(TouchDeviceContext& d, bool on);
// The raw-mode rules for one 5-byte report; may rewrite its status byte. True when the
// report goes to the utility.
bool HandleRawReport(TouchDeviceContext& d, std::span<std::uint8_t, kTouchReportLength> report);
// The pointer path for a report that passed the touch-mode filter with raw mode off, with the
// settings the report was dispatched with.
void RunPointerPath(TouchDeviceContext& d, PointerSettings& s, std::uint8_t code, Bytes report);
// Press-only mode's lift, whose release the filter drops: past the logon gate, the pressed
// button goes up where it went down, and nothing else happens (a long press stays armed).
void LiftPressOnlyButton(TouchDeviceContext& d, const PointerSettings& s);

// Relative due time of the long press for a LongP_Time setting, in 100-ns units.
kernel::LONGLONG LongPressDue100ns(std::int32_t longPressTimeMs);

void RawHoldDpcRoutine(kernel::KDPC*, kernel::PVOID context, kernel::PVOID, kernel::PVOID);
void ClickDpcRoutine(kernel::KDPC*, kernel::PVOID context, kernel::PVOID, kernel::PVOID);
void LongPressDpcRoutine(kernel::KDPC*, kernel::PVOID context, kernel::PVOID, kernel::PVOID);

}  // namespace nvc
