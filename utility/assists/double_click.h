// The desktop's double-click time and rectangle on Linux. X11 has no system-wide setting: the
// values live where the other system keeps them for the user (HKCU\Control Panel\Mouse, decimal
// strings) and are made true where a setting exists:
//  - our own Qt programs: the double-click interval (Qt offers no setter for the distance);
//  - a desktop served by xsettingsd: Net/DoubleClickTime and Net/DoubleClickDistance in its
//    configuration file, which it reloads on SIGHUP, so every XSETTINGS client (GTK and Qt
//    programs alike) follows.
// Other settings daemons keep their own values and are left alone.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nvc::assists {

struct DoubleClickValues {
    std::int32_t time = 0;    // milliseconds
    std::int32_t width = 0;   // pixels
    std::int32_t height = 0;  // pixels
    friend bool operator==(const DoubleClickValues&, const DoubleClickValues&) = default;
};

inline constexpr std::string_view kMouseKeyPath = "HKCU\\Control Panel\\Mouse";

// The values in effect: the user's stored ones, and for any missing or unreadable one what
// this program's toolkit uses now.
DoubleClickValues SystemDoubleClick();

// Stores the values for the user, and makes them true for this program and the desktop's
// settings daemon where there is one (see above). False when the store refused them.
bool ApplyDoubleClick(const DoubleClickValues& values);

// At a program's start: the user's stored time becomes this program's double-click interval.
void ApplyStoredDoubleClickToQt();

// xsettingsd's configuration text with the two double-click settings set (replaced where the
// text has them, else added), every other line kept.
std::string WithDoubleClickSettings(std::string_view config, const DoubleClickValues& values);

// A running xsettingsd of this user and the configuration file it reads.
struct SettingsDaemon {
    pid_t pid = 0;
    std::filesystem::path config;
};
// Looked for under `proc` (/proc normally).
std::optional<SettingsDaemon> FindSettingsDaemon(const std::filesystem::path& proc = "/proc");

}  // namespace nvc::assists
