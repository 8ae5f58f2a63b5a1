// The texts the device link shows, chosen by the utility's language rule: the built-in Korean
// text on a Korean system, else the text table's text for the user's language.
#pragma once

#include <string>
#include <string_view>

#include "utility/texts/text_table.h"

namespace nvc::link {

// Status line when a panel gave no answer in time (text 129).
std::string NoResponseText(const texts::Language& lang);

// Always from the table: the driver's panel list and its collection differ (text 162); an
// information frame from an unknown panel (text 184).
std::string ListMismatchText(const texts::Language& lang);
std::string UnknownDeviceText(const texts::Language& lang);

// Active-device label for an information frame that is too short: this, then the length as
// "(00)".
inline constexpr std::string_view kLengthIsWrong = "Length is wrong..";

}  // namespace nvc::link
