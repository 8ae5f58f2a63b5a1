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

}  // namespace nvc::core
