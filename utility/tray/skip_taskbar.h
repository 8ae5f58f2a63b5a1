// Keeps a top-level window off the task bar (the EWMH state _NET_WM_STATE_SKIP_TASKBAR) while
// the program is reachable through its notification-area icon. Only X11 sessions know the
// state; elsewhere the call does nothing.
#pragma once

#include <QWidget>

namespace nvc::tray {

// On a window not yet shown the state goes into its property, which the window manager reads
// when it maps the window; on a shown one the window manager is asked to change it.
void SetSkipTaskbar(QWidget& window, bool skip);

}  // namespace nvc::tray
