// A display list for tests: one device and one monitor per rectangle, the first primary.
#pragma once

#include <utility>
#include <vector>

#include "drawtest/monitors.h"

namespace nvc::drawtest {

struct FakeDisplays final : DisplayProvider {
    // Each rectangle gives one device sized right-left by bottom-top, and the first rectangle sets
    // the primary size, so {-800, 0, 0, 600} yields an 800 x 600 device. An empty list leaves
    // count and primary at 0.
    static FakeDisplays Layout(const std::vector<MonitorRect>& rects) {
        FakeDisplays d;
        d.count = static_cast<std::int32_t>(rects.size());
        for (const auto& r : rects) {
            d.devices.push_back({"\\\\.\\DISPLAY", r.right - r.left, r.bottom - r.top});
            d.monitors.push_back(r);
        }
        if (!rects.empty())
            d.primary = {rects[0].right - rects[0].left, rects[0].bottom - rects[0].top};
        return d;
    }

    std::int32_t MonitorCount() const override { return count; }
    std::vector<DisplayDevice> DisplayDevices() const override { return devices; }
    std::vector<MonitorRect> Monitors() const override { return monitors; }
    std::int32_t PrimaryWidth() const override { return primary.first; }
    std::int32_t PrimaryHeight() const override { return primary.second; }

    // Public, so a test can change what the overrides return after calling Layout.
    std::int32_t count = 0;
    std::vector<DisplayDevice> devices;
    std::vector<MonitorRect> monitors;
    std::pair<std::int32_t, std::int32_t> primary{0, 0};
};

}  // namespace nvc::drawtest
