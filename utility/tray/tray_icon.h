// The utility's icon in the notification area: its tip, its picture and the menu MFILE, which a
// left or a right click pops up at the pointer. The desktop may offer the area as a
// StatusNotifierItem host or as an XEmbed tray; Qt picks whichever is there.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

namespace nvc::tray {

inline constexpr const char* kTrayTip = "Kivra USB Touch(Resistive)";

class TrayIcon final : public QObject {
  public:
    TrayIcon(QMenu& menu, const QIcon& icon);

    // Shows the icon, in the notification area that Qt finds.
    void Add();
    void Delete();
    QSystemTrayIcon& Icon() { return icon_; }

  private:
    void Activated(QSystemTrayIcon::ActivationReason reason);

    QMenu& menu_;
    QSystemTrayIcon icon_;
};

}  // namespace nvc::tray
