// The utility's icon in the notification area: its tip, its picture and the menu MFILE, which a
// left or a right click pops up at the pointer. The desktop may offer the area as a
// StatusNotifierItem host (its watcher on the session bus) or as an XEmbed tray; Qt picks
// whichever is there when the first icon is made, and keeps that choice for the process.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

namespace nvc::tray {

inline constexpr const char* kTrayTip = "Kivra USB Touch(Resistive)";

// Whether a notification area is there that the icon can dock in: before the first icon is
// made, either kind; after it, the kind Qt chose then. It asks the session bus and the X
// server, never Qt, whose first look for a StatusNotifier watcher would decide for good.
bool TrayAvailable();

class TrayIcon final : public QObject, private QAbstractNativeEventFilter {
  public:
    TrayIcon(QMenu& menu, const QIcon& icon);

    // Shows the icon, in the notification area that Qt finds now; the first call makes it, so
    // it should come once TrayAvailable().
    void Add();
    void Delete();
    // `changed` runs after each change of the desktop's notification areas (a StatusNotifier
    // watcher or an XEmbed tray started or ended); bursts come as one call.
    void WatchAvailability(std::function<void()> changed);
    // Made at the first call, when Qt makes its one choice of the kind of tray.
    QSystemTrayIcon& Icon();

  private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    // An XEmbed tray's announcement on the root window.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

    QMenu& menu_;
    const QIcon picture_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QTimer availabilityChanged_;
    QDBusServiceWatcher watcher_;
    std::uint32_t manager_ = 0;  // the atoms of the announcement
    std::uint32_t traySelection_ = 0;
};

}  // namespace nvc::tray
