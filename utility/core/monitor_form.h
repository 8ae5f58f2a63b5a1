// f_Monitor: a borderless window over one display showing its number large, closed after 3 s.
#pragma once

#include <QLabel>
#include <QWidget>

#include "platform/ui/scheduler.h"
#include "platform/ui/timer.h"
#include "utility/core/settings.h"

namespace nvc::core {

class MonitorForm final : public QWidget {
  public:
    static constexpr std::int32_t kShowMs = 3000;

    explicit MonitorForm(ui::Scheduler& scheduler);
    // Covers display `index` of `table` (outside the table: display 0) with its number.
    void ShowForm(const DisplayTable& table, std::int32_t index);

  private:
    QLabel* laNum_;
    ui::Timer timer1_;
};

}  // namespace nvc::core
