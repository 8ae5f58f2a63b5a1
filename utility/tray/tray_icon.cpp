#include "utility/tray/tray_icon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMetaMethod>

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
    // Qt docks the icon only in a tray that is there when it is shown: shown again, it finds
    // one that came later.
    icon_.hide();
    icon_.show();
}

void TrayIcon::WatchAvailability(std::function<void()> changed) {
    availabilityChanged_.setSingleShot(true);
    connect(&availabilityChanged_, &QTimer::timeout, this, std::move(changed));
    // The platform's signal has no public declaration to connect to by function: it is found
    // by name and starts the timer, which also lets Qt's own icon follow the change first. The
    // platform's native interface is a QObject (its only base), declared outside the public
    // headers.
    auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    if (native == nullptr) return;
    const QMetaObject* platform = native->metaObject();
    const int signal = platform->indexOfSignal(
        QMetaObject::normalizedSignature("systemTrayWindowChanged(QScreen*)"));
    const int start = availabilityChanged_.metaObject()->indexOfSlot("start()");
    if (signal < 0 || start < 0) return;  // not X11: no XEmbed tray to follow
    connect(native, platform->method(signal), &availabilityChanged_,
            availabilityChanged_.metaObject()->method(start));
}

void TrayIcon::Delete() {
    icon_.hide();
}

void TrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
    if (!menu_.isVisible()) menu_.popup(QCursor::pos());
}

}  // namespace nvc::tray
