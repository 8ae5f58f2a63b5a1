// The texts the settings store and the main window show, chosen by the utility's language rule:
// the built-in Korean text on a Korean system, else the text table's (English) text. Texts
// 164, 165 and 185 always come from the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utility/texts/text_table.h"

namespace nvc::core {

inline constexpr std::string_view kText164 =
    "While loading Touch-settings(reg), Invalid device input string..";
inline constexpr std::string_view kText165 =
    "While saveing Touch-settings, Invalid \"Device Input String\"";
inline constexpr std::string_view kText185 = "Not found Touch-Info.";
// Shown when a panel's identifier is read for a panel without a subkey name.
inline constexpr std::string_view kInvalidIdText =
    "while set touch data, Invalid device input string..";

// Status line: the panel needs a calibration (text 187).
std::string CalibrationNeededText(const texts::Language& lang);
// Apply failed (text 195) and its title (text 143).
std::string SaveFailedText(const texts::Language& lang);
std::string SaveFailedTitle(const texts::Language& lang);

// "&Change": the question (text 169) and its title, and the failure (text 186).
std::string ChangeDeviceText(const texts::Language& lang);
std::string ChangeDeviceTitle(const texts::Language& lang);
std::string ChangeFailedText(const texts::Language& lang);
// "I&dentifier": the input box's prompt (texts 172 and 171).
std::string IdentifierPrompt(const texts::Language& lang);

}  // namespace nvc::core
