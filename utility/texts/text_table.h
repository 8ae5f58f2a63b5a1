// The utility's numbered texts 101..196 and the rule that picks a text: the Korean text built
// into the program on a Korean system, else the table's text for the user's language with its
// escapes expanded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nvc::texts {

inline constexpr std::uint16_t kFirstText = 101;
inline constexpr std::uint16_t kLastText = 196;

inline constexpr std::uint16_t kLangKorean = 0x0412;

// The two sources of a language: the system's default language decides on the built-in Korean
// texts, the user's language picks the table.
struct Language {
    std::uint16_t system = 0x0409;
    std::uint16_t user = 0x0409;

    bool KoreanSystem() const { return system == kLangKorean; }
};

// Text `number` of the table that matches `userLang`, escapes expanded; empty outside 101..196.
std::string TableText(std::uint16_t number, std::uint16_t userLang);

// Text `number` by the utility's rule: `korean` on a Korean system, else the table's text.
std::string ChooseText(const Language& lang, std::uint16_t number, std::string_view korean);

}  // namespace nvc::texts
