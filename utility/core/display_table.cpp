/*
 * Builds the display table from the monitors the system reports, on top of the previous table.
 * Mirrored outputs are merged, the list is cut to four with the primary kept, rectangles are made
 * relative to the primary's top-left corner, and each display gets its regulated rectangle in
 * absolute pointer units. Where data is missing, entries keep their previous values. The
 * conversion helpers scale between a display's pixels and its regulated rectangle.
 */
#include "utility/core/display_table.h"

#include <algorithm>

#include "common/pointer_space.h"
#include "common/rounding.h"

namespace nvc::core {

DisplayTable MakeDisplayTable(const std::vector<MonitorInfo>& monitors,
                              const DisplayTable& previous) {
    // Mirrored outputs show one rectangle: the first of them stands for all.
    struct Kept {
        // Points into `monitors`, which must stay unchanged for the whole call.
        const MonitorInfo* info;
        // The position among the distinct outputs before the list is cut, so a primary moved into
        // the last slot keeps its original number.
        std::int16_t number;
    };
    std::vector<Kept> shown;
    for (const MonitorInfo& m : monitors) {
        // Only outputs with geometry are compared; ones without geometry are never merged.
        const bool mirror =
            m.monitor && std::any_of(shown.begin(), shown.end(), [&](const Kept& k) {
                return k.info->monitor && *k.info->monitor == *m.monitor;
            });
        if (!mirror) shown.push_back({&m, static_cast<std::int16_t>(shown.size())});
    }
    // Only an empty monitor list gets here, since the first monitor is always kept.
    if (shown.empty()) return previous;
    // Four entries: a primary beyond them takes the last one.
    const auto primary =
        std::find_if(shown.begin(), shown.end(), [](const Kept& k) { return k.info->primary; });
    // For example, with six shown and the primary at index 5, the primary overwrites slot 3, and
    // slots 4 and 5 are dropped.
    if (shown.size() > DisplayTable::kMaxDisplays) {
        if (primary != shown.end() &&
            primary - shown.begin() >= static_cast<std::ptrdiff_t>(DisplayTable::kMaxDisplays))
            shown[DisplayTable::kMaxDisplays - 1] = *primary;
        shown.resize(DisplayTable::kMaxDisplays);
    }

    DisplayTable table = previous;
    table.DisplayCount = static_cast<std::int16_t>(shown.size());
    // With no monitor marked primary, entry 0 acts as the primary.
    table.PrimaryDisplay = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i].info->primary) table.PrimaryDisplay = static_cast<std::int16_t>(i);
    const auto& origin = shown[static_cast<std::size_t>(table.PrimaryDisplay)].info->monitor;
    // If the primary has no geometry, the previous origin stays.
    const std::int32_t ox = origin ? origin->left : previous.OriginX;
    const std::int32_t oy = origin ? origin->top : previous.OriginY;
    table.OriginX = ox;
    table.OriginY = oy;
    const auto relative = [&](const Rect& r) {
        return Rect{r.left - ox, r.top - oy, r.right - ox, r.bottom - oy};
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const MonitorInfo& m = *shown[i].info;
        table.DisplayNumber[i] = shown[i].number;
        table.DisplayName[i] = m.name;
        table.DisplayString[i] = m.description;
        // Each description is compared only with the one just before it, after that one may have
        // been renamed. Three equal descriptions A therefore give A, "A Secondary", A.
        if (i > 0 && table.DisplayString[i] == table.DisplayString[i - 1])
            table.DisplayString[i] += " Secondary";
        table.DisplayBpp[i] = m.bitsPerPixel;
        // Its resolution and rectangles also stay as they were in `previous`.
        if (!m.monitor) continue;  // its rectangles stay as they were
        table.MonitorRect[i] = relative(*m.monitor);
        table.WorkRect[i] = relative(m.work);
        table.DisplayResX[i] = m.monitor->right - m.monitor->left;
        table.DisplayResY[i] = m.monitor->bottom - m.monitor->top;
    }
    const Rect& p = table.MonitorRect[static_cast<std::size_t>(table.PrimaryDisplay)];
    // Every share is measured against the primary's size: without one the previous shares
    // stay.
    if (p.right <= 0 || p.bottom <= 0) return table;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Rect& m = table.MonitorRect[i];
        // The primary always spans the whole absolute space. Every other edge is converted against
        // the primary's width or height, since the primary's rectangle starts at 0, 0.
        table.RegulatedRect[i] =
            i == static_cast<std::size_t>(table.PrimaryDisplay)
                ? Rect{0, 0, kAbsoluteSpan, kAbsoluteSpan}
                : Rect{DesktopPixelsToUnits(m.left, p.right), DesktopPixelsToUnits(m.top, p.bottom),
                       DesktopPixelsToUnits(m.right, p.right),
                       DesktopPixelsToUnits(m.bottom, p.bottom)};
    }
    return table;
}

std::size_t MonitorsWithoutGeometry(const std::vector<MonitorInfo>& monitors) {
    // Counts the raw list, so a monitor without geometry is counted even though it also has an
    // entry in the table.
    return static_cast<std::size_t>(std::count_if(monitors.begin(), monitors.end(),
                                                  [](const MonitorInfo& m) { return !m.monitor; }));
}

std::string ScreenColorText(std::int32_t bitsPerPixel) {
    if (bitsPerPixel == 16) return "High Color(16 bit)";
    if (bitsPerPixel == 32) return "True Color(32 bit)";
    // Beyond 62 bits, or below 0, 2^depth is not computed and the bare number is shown instead.
    if (bitsPerPixel < 0 || bitsPerPixel > 62) return std::to_string(bitsPerPixel) + " bit Color";
    // For example, a depth of 8 gives "256 Color".
    return std::to_string(std::uint64_t{1} << bitsPerPixel) + " Color";
}

std::size_t DisplayIndex(const DisplayTable& table, std::int32_t displayDevice) {
    // An index must lie below both DisplayCount and the array size. Anything else, -1 included,
    // falls back to 0, so the arrays are never read out of range.
    return displayDevice >= 0 && displayDevice < table.DisplayCount &&
                   static_cast<std::size_t>(displayDevice) < DisplayTable::kMaxDisplays
               ? static_cast<std::size_t>(displayDevice)
               : 0;
}

namespace {

// rnd(value × to / from), 0 when either span is empty.
std::int32_t Scale(std::int32_t value, double to, double from) {
    // A span of zero or less gives 0 without dividing; a display one pixel wide has a pixel span
    // of 0.
    if (to <= 0 || from <= 0) return 0;
    return static_cast<std::int32_t>(rnd(to / from * value));
}

struct Spans {
    double pixelsX, pixelsY, unitsX, unitsY;
};

Spans SpansOf(const DisplayTable& table, std::int32_t displayDevice) {
    const std::size_t d = DisplayIndex(table, displayDevice);
    const Rect& r = table.RegulatedRect[d];
    // The pixel span is the resolution minus 1, so pixel 0 maps to unit 0 and the last pixel, W -
    // 1, maps to the full regulated width.
    return {static_cast<double>(table.DisplayResX[d]) - 1,
            static_cast<double>(table.DisplayResY[d]) - 1, static_cast<double>(r.right - r.left),
            static_cast<double>(r.bottom - r.top)};
}

}  // namespace

std::int32_t PixelToUnitX(const DisplayTable& table, std::int32_t displayDevice, std::int32_t x) {
    const Spans s = SpansOf(table, displayDevice);
    return Scale(x, s.unitsX, s.pixelsX);
}

std::int32_t PixelToUnitY(const DisplayTable& table, std::int32_t displayDevice, std::int32_t y) {
    const Spans s = SpansOf(table, displayDevice);
    return Scale(y, s.unitsY, s.pixelsY);
}

// The same scale with its spans swapped. For example, on a primary 1920 pixels wide with a
// regulated width of 65535, pixel 960 gives 32785 and converting back gives 960 again.
std::int32_t UnitToPixelX(const DisplayTable& table, std::int32_t displayDevice, std::int32_t u) {
    const Spans s = SpansOf(table, displayDevice);
    return Scale(u, s.pixelsX, s.unitsX);
}

std::int32_t UnitToPixelY(const DisplayTable& table, std::int32_t displayDevice, std::int32_t v) {
    const Spans s = SpansOf(table, displayDevice);
    return Scale(v, s.pixelsY, s.unitsY);
}

}  // namespace nvc::core
