// The texts the settings store and the main window show, chosen by the utility's language rule:
// the built-in Korean text on a Korean system, else the text table's text. The store's messages
// about unreadable settings (texts 164, 165 and 185) always come from the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utility/texts/text_table.h"

namespace nvc::core {

// A panel's settings cannot be read (text 164) or written (text 165) for want of its subkey
// name; the common settings cannot be opened (text 185).
std::string LoadInvalidIdText(const texts::Language& lang);
std::string SaveInvalidIdText(const texts::Language& lang);
std::string NoTouchInfoText(const texts::Language& lang);
// Shown when a panel's identifier is read for a panel without a subkey name.
inline constexpr std::string_view kInvalidIdText =
    "while set touch data, Invalid device input string..";

// Status line: the settings store cannot be read; `problem` names its file and says why. The
// table has no text for it: it is composed in English, like the store's own words.
std::string StoreUnreadableText(std::string_view problem);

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
