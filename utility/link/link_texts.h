// The texts the device link shows, chosen by the utility's language rule: the built-in Korean
// text on a Korean system, else the text table's text for the language. Table texts are kept
// with their character escapes already expanded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nvc::link {

inline constexpr std::uint16_t kLangKorean = 1042;

// Status line when a panel gave no answer in time.
std::string NoResponseText(std::uint16_t langId);

// Texts that are always taken from the table.
inline constexpr std::string_view kText162 = "List and Collection is not same..";
inline constexpr std::string_view kText184 = "Found the unknown device.";

// Active-device label for an information frame that is too short: this, then the length as
// "(00)".
inline constexpr std::string_view kLengthIsWrong = "Length is wrong..";

}  // namespace nvc::link
