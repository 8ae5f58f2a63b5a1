// The display list from Qt's screens: one device and one monitor per screen, primary first, in
// device pixels however Qt scales the screens.
#pragma once

#include "drawtest/monitors.h"

namespace nvc::drawtest {

class QtDisplayProvider final : public DisplayProvider {
  public:
    std::int32_t MonitorCount() const override;
    std::vector<DisplayDevice> DisplayDevices() const override;
    std::vector<MonitorRect> Monitors() const override;
    std::int32_t PrimaryWidth() const override;
    std::int32_t PrimaryHeight() const override;
};

}  // namespace nvc::drawtest
