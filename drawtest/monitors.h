// The table of up to three monitors the drawing window can cover: sizes in the order of the
// display devices, rectangles in the order of the monitor enumeration, matched by index.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nvc::drawtest {

// Virtual-screen pixels; right and bottom are exclusive.
struct MonitorRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MonitorRect&) const = default;
};

struct DisplayDevice {
    std::string name;
    std::int32_t horzRes = 0;  // 0 for a device that is not attached to the desktop
    std::int32_t vertRes = 0;
};

// What the platform reports about its displays.
class DisplayProvider {
  public:
    virtual ~DisplayProvider() = default;
    // The system's count of monitors.
    virtual std::int32_t MonitorCount() const = 0;
    virtual std::vector<DisplayDevice> DisplayDevices() const = 0;
    // One rectangle per monitor, in enumeration order.
    virtual std::vector<MonitorRect> Monitors() const = 0;
    virtual std::int32_t PrimaryWidth() const = 0;
    virtual std::int32_t PrimaryHeight() const = 0;
};

class MonitorTable {
  public:
    static constexpr std::size_t kEntries = 3;

    struct Entry {
        std::int32_t width = 0;
        std::int32_t height = 0;
        MonitorRect monitor;
    };

    // Records sizes, then rectangles; once at start.
    void Fill(const DisplayProvider& provider);
    void RecordDisplays(const DisplayProvider& provider);
    void RecordMonitor(const MonitorRect& rect);

    std::int16_t MonitorCount() const { return monitorCount_; }
    // Entries that got a size or a rectangle, at least 1.
    std::int32_t RecordedCount() const;
    // The entry a Display value selects: itself when recorded, else entry 0.
    std::size_t EntryFor(std::int32_t display) const;
    // The Display value F5 moves to: the next recorded entry, wrapping.
    std::int32_t NextDisplay(std::int32_t display) const;

    // The selected entry's size, the primary size when it has none (kept from then on).
    std::int32_t ScreenWid(std::int32_t display);
    std::int32_t ScreenHei(std::int32_t display);
    std::int32_t ScreenLeft(std::int32_t display) const;
    std::int32_t ScreenTop(std::int32_t display) const;

    const Entry& At(std::size_t i) const { return entries_[i]; }

  private:
    std::array<Entry, kEntries> entries_{};
    std::size_t sizesRecorded_ = 0;
    std::size_t monitorsRecorded_ = 0;
    std::int16_t monitorCount_ = 0;
    std::uint16_t monitorIndex_ = 0;  // next entry for RecordMonitor, kept between calls
    std::int32_t primaryWidth_ = 0;
    std::int32_t primaryHeight_ = 0;
};

}  // namespace nvc::drawtest
