#include "utility/tray/tray_icon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QMetaMethod>
#include <optional>

// After Qt: Xlib's macros (None, Bool, Status) would clash with Qt's names.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace nvc::tray {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// What Qt chose when the first icon was made: the StatusNotifier watcher (true) or XEmbed.
// Qt looks for the watcher once per process and keeps the answer, so an icon made before a
// watcher appeared never docks there, however often it is made again.
std::optional<bool> gQtUsesWatcher;

bool WatcherRegistered() {
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kWatcherService).value();
}

Display* X11Display() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// The XEmbed tray is whoever owns this selection of the screen.
QByteArray TraySelection(Display* display) {
    return "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
}

bool XEmbedTrayPresent() {
    Display* display = X11Display();
    return display &&
           XGetSelectionOwner(display,
                              XInternAtom(display, TraySelection(display).constData(), False)) != 0;
}

}  // namespace

bool TrayAvailable() {
    if (gQtUsesWatcher) return *gQtUsesWatcher ? WatcherRegistered() : XEmbedTrayPresent();
    return WatcherRegistered() || XEmbedTrayPresent();
}

TrayIcon::TrayIcon(QMenu& menu, const QIcon& icon)
    : menu_(menu),
      picture_(icon),
      watcher_(kWatcherService, QDBusConnection::sessionBus(),
               QDBusServiceWatcher::WatchForOwnerChange) {}

QSystemTrayIcon& TrayIcon::Icon() {
    if (icon_) return *icon_;
    if (!gQtUsesWatcher) gQtUsesWatcher = WatcherRegistered();
    icon_ = std::make_unique<QSystemTrayIcon>(picture_);
    icon_->setObjectName(QStringLiteral("TrayIcon(1)"));
    icon_->setToolTip(QString::fromLatin1(kTrayTip));
    // A StatusNotifierItem host shows the menu itself on a right click; an XEmbed tray leaves
    // the right click to Qt, which pops this menu up before it reports the click.
    icon_->setContextMenu(&menu_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, &TrayIcon::Activated);
    return *icon_;
}

void TrayIcon::Add() {
    // Qt docks the icon only in a tray that is there when it is shown: shown again, it finds
    // one that came later.
    Icon().hide();
    Icon().show();
}

void TrayIcon::WatchAvailability(std::function<void()> changed) {
    availabilityChanged_.setSingleShot(true);
    connect(&availabilityChanged_, &QTimer::timeout, this, std::move(changed));
    // A StatusNotifier watcher that starts or ends; Qt's own icon re-registers with a new one.
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, &availabilityChanged_,
            qOverload<>(&QTimer::start));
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
    // Until the first icon is made Qt does not follow the XEmbed tray: a tray that starts
    // announces itself to every client on the root window, which Qt's connection receives.
    Display* display = X11Display();
    if (display == nullptr) return;
    manager_ = static_cast<std::uint32_t>(XInternAtom(display, "MANAGER", False));
    traySelection_ =
        static_cast<std::uint32_t>(XInternAtom(display, TraySelection(display).constData(), False));
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool TrayIcon::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    // The top bit marks an event another client sent, as the tray's announcement is.
    if ((static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7F) !=
        XCB_CLIENT_MESSAGE)
        return false;
    const auto* event = static_cast<const xcb_client_message_event_t*>(message);
    if (event->format == 32 && event->type == manager_ && event->data.data32[1] == traySelection_)
        availabilityChanged_.start();
    return false;
}

void TrayIcon::Delete() {
    if (icon_) icon_->hide();
}

void TrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
    if (!menu_.isVisible()) menu_.popup(QCursor::pos());
}

}  // namespace nvc::tray
