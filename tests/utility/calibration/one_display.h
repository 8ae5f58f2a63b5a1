// One 1024 x 768 primary display whose work area leaves room for a 32-pixel top panel.
#pragma once

#include "utility/core/display_table.h"

namespace nvc::core::testing {

class OneDisplay final : public DisplayProvider {
  public:
    std::vector<MonitorInfo> Monitors() const override {
        MonitorInfo m;
        m.monitor = Rect{0, 0, 1024, 768};
        m.work = Rect{0, 32, 1024, 768};
        m.primary = true;
        m.name = "out";
        m.description = "Vexa V17";
        return {m};
    }
};

}  // namespace nvc::core::testing
