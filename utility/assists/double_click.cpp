/*
 * Reads, stores and applies the double-click time and rectangle. The values are decimal strings
 * under the Mouse key, read and written through the user registry functions. SystemDoubleClick
 * fills missing values from Qt, and StoreDoubleClick writes all three inside one registry
 * transaction. UseDoubleClick sets Qt's interval and, on an X display, rewrites a running
 * xsettingsd's configuration with WithDoubleClickSettings and sends it SIGHUP. FindSettingsDaemon
 * scans a proc tree for this user's xsettingsd and the configuration file it reads.
 */
#include "utility/assists/double_click.h"

#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QStyleHints>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/user/registry.h"

namespace nvc::assists {
namespace {

constexpr std::string_view kTimeName = "DoubleClickSpeed";
constexpr std::string_view kWidthName = "DoubleClickWidth";
constexpr std::string_view kHeightName = "DoubleClickHeight";
constexpr std::string_view kTimeSetting = "Net/DoubleClickTime";
constexpr std::string_view kDistanceSetting = "Net/DoubleClickDistance";
constexpr std::string_view kDaemonName = "xsettingsd";

// ValuePath("DoubleClickSpeed") gives "HKCU\Control Panel\Mouse\DoubleClickSpeed".
std::string ValuePath(std::string_view name) {
    return std::string(kMouseKeyPath) + "\\" + std::string(name);
}

// A stored decimal string; nothing when missing, not a number or negative.
std::optional<std::int32_t> StoredNumber(std::string_view name) {
    registry::Value value;
    if (user::RegRead(ValuePath(name), value) != 0) return std::nullopt;
    std::string text(value.data.begin(), value.data.end());
    // A stored terminator and anything after it is dropped before parsing.
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    std::int32_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars must consume the whole text and skips no blanks: "500" gives 500, but "500ms", "
    // 500" and an empty text give nothing. "-5" parses and is then rejected.
    if (error != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
    return n;
}

// A missing or unreadable file gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The NUL-separated arguments of a command line.
std::vector<std::string> Arguments(const std::string& cmdline) {
    std::vector<std::string> args;
    std::string current;
    for (const char c : cmdline) {
        if (c == '\0') {
            args.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) args.push_back(std::move(current));
    return args;
}

std::filesystem::path HomeFolder() {
    const char* home = std::getenv("HOME");
    // Without HOME the path is empty, so the default configuration becomes the relative
    // ".xsettingsd".
    return home ? std::filesystem::path(home) : std::filesystem::path();
}

// The file xsettingsd reads: its -c/--config option, else ~/.xsettingsd.
std::filesystem::path DaemonConfig(const std::vector<std::string>& args) {
    // Starts at 1 to skip the program's name; the first option found wins, and a trailing "-c"
    // with no value is ignored.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if ((args[i] == "-c" || args[i] == "--config") && i + 1 < args.size()) return args[i + 1];
        // substr(9) drops the nine characters of "--config=".
        if (args[i].starts_with("--config=")) return args[i].substr(9);
    }
    return HomeFolder() / ".xsettingsd";
}

void UpdateSettingsDaemon(const DoubleClickValues& values) {
    // Only a program on an X display has a desktop whose settings daemon serves it.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return;
    const auto daemon = FindSettingsDaemon();
    if (!daemon) return;
    // A missing configuration reads as empty, so the new text holds just the two settings.
    const std::string text = WithDoubleClickSettings(ReadFile(daemon->config), values);
    // Written beside the file and renamed over it, so the daemon never reads a half-written file.
    // If writing fails, the original stays and no signal is sent.
    const std::filesystem::path temporary = daemon->config.string() + ".nvc-new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return;
    }
    std::error_code error;
    std::filesystem::rename(temporary, daemon->config, error);
    // The daemon is told to reload only once the new file is in place.
    if (!error) ::kill(daemon->pid, SIGHUP);
}

}  // namespace

DoubleClickValues SystemDoubleClick() {
    const QStyleHints* hints = QGuiApplication::styleHints();
    // Qt has a single distance, so it is the fallback for both width and height.
    const std::int32_t distance = hints->mouseDoubleClickDistance();
    return {StoredNumber(kTimeName).value_or(hints->mouseDoubleClickInterval()),
            StoredNumber(kWidthName).value_or(distance),
            StoredNumber(kHeightName).value_or(distance)};
}

std::int32_t StoreDoubleClick(
    const DoubleClickValues& values,
    const std::function<std::int32_t(std::string_view path, std::string_view text)>& write) {
    // The lambda writes time, width and height in that order and returns the first nonzero code
    // from write, stopping there.
    return user::RegTransaction(user::HKEY_CURRENT_USER, [&]() -> user::LONG {
        for (const auto& [name, value] :
             {std::pair{kTimeName, values.time}, std::pair{kWidthName, values.width},
              std::pair{kHeightName, values.height}})
            if (const std::int32_t e = write(ValuePath(name), std::to_string(value))) return e;
        return 0;
    });
}

void UseDoubleClick(const DoubleClickValues& values) {
    // Qt has no distance setter, so only the time takes effect here.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(values.time);
    UpdateSettingsDaemon(values);
}

void ApplyStoredDoubleClickToQt() {
    // 0 means the toolkit's own time, as it does in the dialog.
    QStyleHints* hints = QGuiApplication::styleHints();
    // A missing or invalid stored time reads as 0, so Qt's current interval is used. The clamp
    // turns 50 into 180 and 2000 into 900.
    const std::int32_t time = StoredNumber(kTimeName).value_or(0);
    hints->setMouseDoubleClickInterval(
        std::clamp(time == 0 ? hints->mouseDoubleClickInterval() : time, kDoubleClickTimeMin,
                   kDoubleClickTimeMax));
}

// Splits the text at '\n' and takes each line's first word after blanks. A line whose word is a
// setting's name is rewritten as "name value", dropping the rest of that line; every such line is
// rewritten, not just the first. Every output line ends in '\n'. "Net/DoubleClickTime 400\nFoo 1"
// with time 500 gives "Net/DoubleClickTime 500\nFoo 1\n" plus an appended distance line.
std::string WithDoubleClickSettings(std::string_view config, const DoubleClickValues& values) {
    // XSETTINGS has one distance for both directions: the larger keeps the rectangle's promise.
    const std::pair<std::string_view, std::int32_t> settings[] = {
        {kTimeSetting, values.time}, {kDistanceSetting, std::max(values.width, values.height)}};
    bool seen[2] = {false, false};
    std::string out;
    std::size_t start = 0;
    while (start < config.size()) {
        std::size_t end = config.find('\n', start);
        if (end == std::string_view::npos) end = config.size();
        std::string_view line = config.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(" \t");
        const std::string_view word =
            first == std::string_view::npos
                ? std::string_view()
                : line.substr(first, line.find_first_of(" \t", first) - first);
        bool replaced = false;
        for (int i = 0; i < 2; ++i) {
            if (word == settings[i].first) {
                out += std::string(settings[i].first) + " " + std::to_string(settings[i].second);
                seen[i] = replaced = true;
            }
        }
        if (!replaced) out += line;
        out += '\n';
        start = end + 1;
    }
    // Settings no line carried are appended after every kept line.
    for (int i = 0; i < 2; ++i)
        if (!seen[i])
            out += std::string(settings[i].first) + " " + std::to_string(settings[i].second) + "\n";
    return out;
}

std::optional<SettingsDaemon> FindSettingsDaemon(const std::filesystem::path& proc) {
    std::error_code error;
    const uid_t me = ::getuid();
    // If the directory cannot be read, the error leaves the loop empty and nothing is found.
    for (const auto& entry : std::filesystem::directory_iterator(proc, error)) {
        const std::string name = entry.path().filename().string();
        // Only the numeric entries are processes.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        // comm holds the process name followed by a newline.
        if (ReadFile(entry.path() / "comm") != std::string(kDaemonName) + "\n") continue;
        std::string status = ReadFile(entry.path() / "status");
        const auto uid = status.find("\nUid:");
        // atoi skips the tab after "Uid:" and reads the first, real uid, which must be this
        // process's uid.
        if (uid == std::string::npos || std::atoi(status.c_str() + uid + 5) != static_cast<int>(me))
            continue;
        // The first matching process is returned; its configuration path comes from its own
        // command line.
        return SettingsDaemon{static_cast<pid_t>(std::stol(name)),
                              DaemonConfig(Arguments(ReadFile(entry.path() / "cmdline")))};
    }
    return std::nullopt;
}

}  // namespace nvc::assists
