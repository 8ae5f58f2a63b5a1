/*
 * Builds and queries the table of up to three monitors. Fill takes the monitor count and primary
 * size and records the attached display sizes in device order. It then records each monitor
 * rectangle, in enumeration order, into the same entries by index. Queries map a Display value to
 * an entry, falling back to entry 0 when the value is out of range, and fill a missing size from
 * the primary size on first read.
 */
#include "drawtest/monitors.h"

#include <algorithm>
#include <limits>

namespace nvc::drawtest {

void MonitorTable::Fill(const DisplayProvider& provider) {
    // Clamped to the int16 range, so a negative count becomes 0.
    monitorCount_ = static_cast<std::int16_t>(std::clamp<std::int32_t>(
        provider.MonitorCount(), 0, std::numeric_limits<std::int16_t>::max()));
    primaryWidth_ = provider.PrimaryWidth();
    primaryHeight_ = provider.PrimaryHeight();
    RecordDisplays(provider);
    for (const auto& rect : provider.Monitors()) RecordMonitor(rect);
}

void MonitorTable::RecordDisplays(const DisplayProvider& provider) {
    for (const auto& device : provider.DisplayDevices()) {
        if (sizesRecorded_ == kEntries) break;  // a fourth attached device ends the enumeration
        // An unattached device takes no entry, so entry i holds the i-th attached device.
        if (device.horzRes == 0) continue;
        entries_[sizesRecorded_].width = device.horzRes;
        entries_[sizesRecorded_].height = device.vertRes;
        ++sizesRecorded_;
    }
}

void MonitorTable::RecordMonitor(const MonitorRect& rect) {
    // Rectangles beyond the third are not stored, but the index still advances.
    if (monitorIndex_ < kEntries) {
        entries_[monitorIndex_].monitor = rect;
        monitorsRecorded_ = std::max<std::size_t>(monitorsRecorded_, monitorIndex_ + 1u);
    }
    // Wrapping at the monitor count lets a later enumeration start at entry 0 again.
    monitorIndex_ =
        monitorCount_ > 0 ? static_cast<std::uint16_t>((monitorIndex_ + 1) % monitorCount_) : 0;
}

std::int32_t MonitorTable::RecordedCount() const {
    // At least 1, so the modulo in NextDisplay never divides by zero.
    return static_cast<std::int32_t>(std::max<std::size_t>({sizesRecorded_, monitorsRecorded_, 1}));
}

std::size_t MonitorTable::EntryFor(std::int32_t display) const {
    // For example, with 2 recorded, Display 5 or −1 selects entry 0.
    return display >= 0 && display < RecordedCount() ? static_cast<std::size_t>(display) : 0;
}

std::int32_t MonitorTable::NextDisplay(std::int32_t display) const {
    // With 2 recorded: 0 → 1, 1 → 0, and 7 → 1, because 7 first falls back to entry 0.
    return static_cast<std::int32_t>((EntryFor(display) + 1) % RecordedCount());
}

std::int32_t MonitorTable::ScreenWid(std::int32_t display) {
    auto& e = entries_[EntryFor(display)];
    // Written into the entry, so a later change in primary size no longer applies to it.
    if (e.width == 0) e.width = primaryWidth_;
    return e.width;
}

std::int32_t MonitorTable::ScreenHei(std::int32_t display) {
    auto& e = entries_[EntryFor(display)];
    if (e.height == 0) e.height = primaryHeight_;
    return e.height;
}

std::int32_t MonitorTable::ScreenLeft(std::int32_t display) const {
    // An entry without a rectangle gives 0, so the window is placed at the virtual screen's
    // origin.
    return entries_[EntryFor(display)].monitor.left;
}

std::int32_t MonitorTable::ScreenTop(std::int32_t display) const {
    return entries_[EntryFor(display)].monitor.top;
}

}  // namespace nvc::drawtest
