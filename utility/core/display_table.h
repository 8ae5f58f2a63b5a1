// The display table from the desktop's monitors: their rectangles relative to the primary
// display's top-left corner and each one's part of the absolute pointer space, in which
// 0..65535 spans the primary display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "utility/core/settings.h"

namespace nvc::core {

struct MonitorInfo {
    // Desktop pixels, right and bottom exclusive; nothing when the system gave no geometry.
    std::optional<Rect> monitor;
    Rect work;
    bool primary = false;
    std::string name;         // the output's name
    std::string description;  // manufacturer and model
    std::int16_t bitsPerPixel = 32;
};

// What the windowing system reports about its displays, in its order.
class DisplayProvider {
  public:
    virtual ~DisplayProvider() = default;
    virtual std::vector<MonitorInfo> Monitors() const = 0;
};

// The table for `monitors`, starting from `previous`: outputs showing the same rectangle
// (mirrors) count once, at most four are kept with the primary among them, a monitor without
// geometry keeps its entry's previous rectangles, and with no usable primary size the previous
// regulated rectangles stay. A description equal to the one before gets " Secondary".
DisplayTable MakeDisplayTable(const std::vector<MonitorInfo>& monitors,
                              const DisplayTable& previous = {});
// The number of monitors `MakeDisplayTable` found without geometry.
std::size_t MonitorsWithoutGeometry(const std::vector<MonitorInfo>& monitors);

// la_ScreenColor for a depth: "High Color(16 bit)", "True Color(32 bit)", else 2^depth and
// " Color".
std::string ScreenColorText(std::int32_t bitsPerPixel);

// Pixels of display `displayDevice` to absolute pointer units and back, through its regulated
// rectangle, so a value converted there and back stays what it was. An index outside the table
// counts as 0; a display one pixel wide or high (or none) gives 0 rather than dividing by 0.
std::int32_t PixelToUnitX(const DisplayTable& table, std::int32_t displayDevice, std::int32_t x);
std::int32_t PixelToUnitY(const DisplayTable& table, std::int32_t displayDevice, std::int32_t y);
std::int32_t UnitToPixelX(const DisplayTable& table, std::int32_t displayDevice, std::int32_t u);
std::int32_t UnitToPixelY(const DisplayTable& table, std::int32_t displayDevice, std::int32_t v);
// The display the helpers use for `displayDevice`: outside the table counts as 0.
std::size_t DisplayIndex(const DisplayTable& table, std::int32_t displayDevice);

}  // namespace nvc::core
