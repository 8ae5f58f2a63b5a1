// The settings file penlab.ini: section "OPTION", one key per stored field
// of DrawingState, plus "Start" (always written as 1; a 0 or missing value turns the logo and
// status texts on). Reading validates every value, so any file content gives a usable state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "drawtest/drawing_state.h"

namespace nvc::drawtest {

inline constexpr char kSettingsFileName[] = "penlab.ini";
inline constexpr char kSettingsSection[] = "OPTION";

// Where penlab.ini lives: beside the program when `programFolderWritable` (a copy run from a
// folder of its own keeps its settings with it), else in the user's configuration folder under
// "nvc" (an installed program cannot keep them in /usr/bin); beside the program too when the
// user has no such folder.
std::filesystem::path SettingsPath(const std::filesystem::path& programFolder,
                                   bool programFolderWritable);

// True only for the single argument "/i", exactly as written.
bool IsExtendedModeCommandLine(std::span<const std::string> arguments);

// The value of `key`; "" when it is missing or empty. A missing file is created empty first
// (a failure to create it is ignored).
std::string ReadIniValue(const std::filesystem::path& path, const char* section, const char* key);

// The text's leading decimal number (optional blanks, sign and fraction), rounded halves to
// even; 0 when there is none; nullopt when it does not fit in 32 bits.
std::optional<std::int32_t> ParseIniNumber(std::string_view text);

// Reads every key into `state` and validates; `state.ExtendedMode` must already be set.
void LoadSettings(const std::filesystem::path& path, DrawingState& state);
// Replaces the file with every key in one write (nothing else it held is kept); a file that
// cannot be written is ignored.
void SaveSettings(const std::filesystem::path& path, const DrawingState& state);

// The state at start-up: the file's settings when it is a file, else the defaults; the normal
// mode then always draws free curves on a 9-pixel grid setting.
DrawingState InitialDrawingState(const std::filesystem::path& path, bool extendedMode);

}  // namespace nvc::drawtest
