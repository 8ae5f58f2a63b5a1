// The system's default language as a Windows language identifier, taken from the Linux locale
// (LC_ALL, then LC_MESSAGES, then LANG). Tests and users can force a value with the
// environment variable NVC_LANGID (decimal or 0x-prefixed hexadecimal) or with
// SetSystemDefaultLangIdOverride, which wins over both.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nvc {

inline constexpr std::uint16_t kLangEnglishUS = 0x0409;
inline constexpr std::uint16_t kLangJapanese = 0x0411;

// The identifier for a locale name such as "ja_JP.UTF-8"; English (US) for names it does not
// know, for "C" and for "POSIX".
std::uint16_t LangIdFromLocaleName(std::string_view locale);

std::uint16_t GetSystemDefaultLangID();

void SetSystemDefaultLangIdOverride(std::optional<std::uint16_t> id);

}  // namespace nvc
