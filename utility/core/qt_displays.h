// The displays from Qt's screens, and one notice after any burst of changes to them.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "utility/core/display_table.h"

class QScreen;

namespace nvc::core {

// One monitor per screen: the output's name, manufacturer and model as its description, full
// and available geometry, and its depth as bits per pixel (true colour counts as 32).
class QtDisplayProvider final : public DisplayProvider {
  public:
    std::vector<MonitorInfo> Monitors() const override;
};

// Screens added or removed, the primary changed, a screen's geometry changed: `changed` runs
// once after the burst settles.
class DisplayChangeWatcher final : public QObject {
  public:
    explicit DisplayChangeWatcher(std::function<void()> changed);

  private:
    void Watch(QScreen* screen);
    std::function<void()> changed_;
    QTimer settle_;
};

}  // namespace nvc::core
