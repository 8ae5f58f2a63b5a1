// The utility's icon in the notification area: its tip, its picture and the menu MFILE, which a
// left or a right click pops up at the pointer. The desktop may offer the area as a
// StatusNotifierItem host or as an XEmbed tray; Qt picks whichever is there.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

namespace nvc::tray {

inline constexpr const char* kTrayTip = "Kivra USB Touch(Resistive)";

class TrayIcon final : public QObject {
  public:
    TrayIcon(QMenu& menu, const QIcon& icon);

    // Shows the icon, in the notification area that Qt finds now.
    void Add();
    void Delete();
    // `changed` runs after each change of the desktop's XEmbed notification area (a tray host
    // started or ended), as Qt's X11 platform reports it; bursts come as one call.
    void WatchAvailability(std::function<void()> changed);
    QSystemTrayIcon& Icon() { return icon_; }

  private:
    void Activated(QSystemTrayIcon::ActivationReason reason);

    QMenu& menu_;
    QSystemTrayIcon icon_;
    QTimer availabilityChanged_;
};

}  // namespace nvc::tray
