// Languages as Windows language identifiers. The system's default language comes from the
// system locale setting (LANG in /etc/locale.conf or /etc/default/locale); tests and users can
// force it with the environment variable NVC_LANGID (decimal or 0x-prefixed hexadecimal) or
// with SetSystemDefaultLangIdOverride, which wins over both. The user's language comes from the
// process locale (LC_ALL, then LC_MESSAGES, then LANG).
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

// The LANG value of a locale configuration file's text ("LANG=ko_KR.UTF-8", quotes allowed);
// empty when it sets none.
std::string_view LangFromLocaleConfig(std::string_view config);

std::uint16_t GetSystemDefaultLangID();
std::uint16_t GetUserDefaultUILanguage();

void SetSystemDefaultLangIdOverride(std::optional<std::uint16_t> id);

}  // namespace nvc
