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
#include <functional>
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

// The times the double-click dialog offers, in milliseconds: outside them a double-click is
// either impossible to make or a pair of single clicks an age apart.
inline constexpr std::int32_t kDoubleClickTimeMin = 180, kDoubleClickTimeMax = 900;

// The values in effect: the user's stored ones, and for any missing or unreadable one what
// this program's toolkit uses now.
DoubleClickValues SystemDoubleClick();

// Writes the values to the user's store, all three or none, each through `write` (a full
// value path and its decimal text; RegWrite's codes). The first failure's code, or 0.
std::int32_t StoreDoubleClick(
    const DoubleClickValues& values,
    const std::function<std::int32_t(std::string_view path, std::string_view text)>& write);

// Makes stored values true for this program and the desktop's settings daemon where there is
// one (see above).
void UseDoubleClick(const DoubleClickValues& values);

// At a program's start: the user's stored time, within the dialog's range, becomes this
// program's double-click interval.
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
