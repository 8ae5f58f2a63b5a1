#include "utility/tray/tray_icon.h"

#include <QCursor>

namespace nvc::tray {

TrayIcon::TrayIcon(QMenu& menu, const QIcon& icon) : menu_(menu), icon_(icon) {
    icon_.setObjectName(QStringLiteral("TrayIcon(1)"));
    icon_.setToolTip(QString::fromLatin1(kTrayTip));
    // A StatusNotifierItem host shows the menu itself on a right click; an XEmbed tray leaves
    // the right click to Qt, which pops this menu up before it reports the click.
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, &TrayIcon::Activated);
}

void TrayIcon::Add() {
    icon_.show();
}

void TrayIcon::Delete() {
    icon_.hide();
}

void TrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
    if (!menu_.isVisible()) menu_.popup(QCursor::pos());
}

}  // namespace nvc::tray
