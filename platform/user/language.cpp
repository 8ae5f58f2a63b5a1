/*
 * Turns locale names into Windows language identifiers through one prefix table, falling back to
 * English (US). The system language tries the stored override, then NVC_LANGID, then the first
 * configuration file with a LANG line. The user language takes the first non-empty locale
 * variable.
 */
#include "platform/user/language.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace nvc {
namespace {

// Set only by SetSystemDefaultLangIdOverride; when present it is returned before the environment
// or any file is looked at.
std::optional<std::uint16_t> gOverride;

struct LocaleLang {
    std::string_view prefix;  // language, or language_territory when the territory matters
    std::uint16_t id;
};

// The languages our programs carry texts for; the longer prefix comes first.
constexpr std::array kLocales{
    LocaleLang{"zh_CN", 0x0804}, LocaleLang{"zh_SG", 0x0804}, LocaleLang{"zh", 0x0404},
    LocaleLang{"ja", 0x0411},    LocaleLang{"ko", 0x0412},    LocaleLang{"de", 0x0407},
    LocaleLang{"fr", 0x040C},    LocaleLang{"en", 0x0409},
};

// Accepts the whole text or nothing: "0x0411" gives 0x411 and "1041" gives 1041, while an empty
// text, "0", "12ab" or a number above 65535 (out of range for from_chars into uint16_t) gives
// nullopt.
std::optional<std::uint16_t> ParseLangId(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint16_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

std::string_view EnvValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view{};
}

}  // namespace

std::uint16_t LangIdFromLocaleName(std::string_view locale) {
    for (const auto& entry : kLocales) {
        // The first matching entry wins, so "zh_CN.UTF-8" takes the zh_CN entry while
        // "zh_TW.UTF-8" falls through to "zh".
        if (!locale.starts_with(entry.prefix)) continue;
        const auto rest = locale.substr(entry.prefix.size());
        // "ja" must not match "jam": the prefix ends the name or is followed by a separator.
        if (rest.empty() || rest.front() == '_' || rest.front() == '.' || rest.front() == '@') {
            return entry.id;
        }
    }
    return kLangEnglishUS;
}

std::string_view LangFromLocaleConfig(std::string_view config) {
    std::string_view lang;
    while (!config.empty()) {
        const auto end = config.find('\n');
        std::string_view line = config.substr(0, end);
        config = end == std::string_view::npos ? std::string_view{} : config.substr(end + 1);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        if (line.starts_with("export ")) line.remove_prefix(7);
        if (!line.starts_with("LANG=")) continue;
        line.remove_prefix(5);
        // This also drops a CR from CRLF files; a value of only blanks makes find_last_not_of
        // return npos, and npos + 1 wraps to 0, giving an empty value.
        line = line.substr(0, line.find_last_not_of(" \t\r") + 1);
        if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') &&
            line.back() == line.front()) {
            line = line.substr(1, line.size() - 2);
        }
        lang = line;  // the last assignment wins, as in the shell
    }
    return lang;
}

std::uint16_t GetSystemDefaultLangID() {
    if (gOverride) return *gOverride;
    if (const auto forced = ParseLangId(EnvValue("NVC_LANGID"))) return *forced;
    for (const char* path : {"/etc/locale.conf", "/etc/default/locale"}) {
        std::ifstream file(path);
        if (!file) continue;
        std::ostringstream text;
        text << file.rdbuf();
        const std::string config = text.str();
        // lang is a view into config, which lives until the end of this iteration, long enough for
        // the lookup below.
        const auto lang = LangFromLocaleConfig(config);
        // A file without a LANG line falls through to the next file rather than straight to
        // English.
        if (!lang.empty()) return LangIdFromLocaleName(lang);
    }
    return kLangEnglishUS;
}

std::uint16_t GetUserDefaultUILanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = EnvValue(name);
        // The first set variable decides even when it is unknown: LC_ALL=C gives English (US) even
        // when LANG names Japanese.
        if (!value.empty()) return LangIdFromLocaleName(value);
    }
    return kLangEnglishUS;
}

void SetSystemDefaultLangIdOverride(std::optional<std::uint16_t> id) {
    gOverride = id;
}

}  // namespace nvc
