// The desktop session's side of the start at logon: an XDG autostart entry that mirrors the
// registry's Run value, so that a session that never reads the registry still starts the
// utility with the same options. The entry is
// $XDG_CONFIG_HOME/autostart/Nelvacorde2.desktop (~/.config when the variable is unset or not
// an absolute path).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nvc::tray {

inline constexpr std::string_view kAutostartFileName = "Nelvacorde2.desktop";

// Where the entry lives; empty when neither XDG_CONFIG_HOME nor HOME gives a folder.
std::filesystem::path AutostartEntryPath();

// The Exec value as it is written in the file: the program path quoted, then the options,
// with the quoting and escapes of desktop entries applied. A path the desktop's launcher could
// not find as written (a '%' in it, or bytes that are not UTF-8) is run through /bin/sh with
// the path in printf's escapes.
std::string DesktopExecValue(const std::filesystem::path& program,
                             const std::vector<std::string>& options);

// The whole entry.
std::string AutostartEntryText(const std::filesystem::path& program,
                               const std::vector<std::string>& options);

// Writes the entry (replacing any earlier one at once), or removes it when `options` is
// empty; false when the file could not be written or removed.
bool MirrorAutostartEntry(const std::filesystem::path& program,
                          const std::vector<std::string>& options);

// The program file this process runs, as the kernel names it; empty when it cannot be read.
std::filesystem::path RunningProgramPath();

}  // namespace nvc::tray
