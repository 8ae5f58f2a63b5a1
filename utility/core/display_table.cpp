#include "utility/core/display_table.h"

#include "common/rounding.h"

namespace nvc::core {

DisplayTable MakeDisplayTable(const std::vector<MonitorInfo>& monitors) {
    DisplayTable table;
    const std::size_t count = std::min(monitors.size(), DisplayTable::kMaxDisplays);
    for (std::size_t i = 0; i < count; ++i)
        if (monitors[i].primary) table.PrimaryDisplay = static_cast<std::int16_t>(i);
    const Rect origin =
        count ? monitors[static_cast<std::size_t>(table.PrimaryDisplay)].monitor : Rect{};
    const auto relative = [&](const Rect& r) {
        return Rect{r.left - origin.left, r.top - origin.top, r.right - origin.left,
                    r.bottom - origin.top};
    };
    for (std::size_t i = 0; i < count; ++i) {
        table.MonitorRect[i] = relative(monitors[i].monitor);
        table.WorkRect[i] = relative(monitors[i].work);
    }
    table.DisplayCount = static_cast<std::int16_t>(count);
    if (!count) return table;
    const Rect& primary = table.MonitorRect[static_cast<std::size_t>(table.PrimaryDisplay)];
    const double wp = primary.right;
    const double hp = primary.bottom;
    for (std::size_t i = 0; i < count; ++i) {
        const Rect& m = table.MonitorRect[i];
        table.RegulatedRect[i] = i == static_cast<std::size_t>(table.PrimaryDisplay)
                                     ? Rect{0, 0, 65535, 65535}
                                     : Rect{rnd(65535 / wp * m.left), rnd(65535 / hp * m.top),
                                            rnd(65535 / wp * m.right), rnd(65535 / hp * m.bottom)};
    }
    return table;
}

namespace {

std::size_t DisplayIndex(const DisplayTable& table, std::int32_t displayDevice) {
    return displayDevice >= 0 && displayDevice < table.DisplayCount &&
                   static_cast<std::size_t>(displayDevice) < DisplayTable::kMaxDisplays
               ? static_cast<std::size_t>(displayDevice)
               : 0;
}

// rnd(value × to / from), 0 when either span is empty.
std::int32_t Scale(std::int32_t value, double to, double from) {
    if (to <= 0 || from <= 0) return 0;
    return static_cast<std::int32_t>(rnd(to / from * value));
}

struct Spans {
    double pixelsX, pixelsY, unitsX, unitsY;
};

Spans SpansOf(const DisplayTable& table, std::int32_t displayDevice) {
    const std::size_t d = DisplayIndex(table, displayDevice);
    const Rect& m = table.MonitorRect[d];
    const Rect& r = table.RegulatedRect[d];
    return {static_cast<double>(m.right - m.left) - 1, static_cast<double>(m.bottom - m.top) - 1,
            static_cast<double>(r.right - r.left), static_cast<double>(r.bottom - r.top)};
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

std::int32_t UnitToPixelX(const DisplayTable& table, std::int32_t displayDevice, std::int32_t u) {
    const Spans s = SpansOf(table, displayDevice);
    return Scale(u, s.pixelsX, s.unitsX);
}

std::int32_t UnitToPixelY(const DisplayTable& table, std::int32_t displayDevice, std::int32_t v) {
    const Spans s = SpansOf(table, displayDevice);
    return Scale(v, s.pixelsY, s.unitsY);
}

}  // namespace nvc::core
