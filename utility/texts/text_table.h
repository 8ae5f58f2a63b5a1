// The utility's numbered texts 101..196 and the rule that picks a text: the Korean text built
// into the program on a Korean system, else the table's text for the user's language with its
// escapes expanded.
//
// The six tables are Qt Linguist files (translations/texts_XXXX.ts, the text number as message
// id) built into the program. A table keeps the characters its Korean code page lacks as
// "$" + four hexadecimal digits + "$"; DecodeResText expands them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nvc::texts {

inline constexpr std::uint16_t kFirstText = 101;
inline constexpr std::uint16_t kLastText = 196;

inline constexpr std::uint16_t kLangKorean = 0x0412;
inline constexpr std::uint16_t kLangJapanese = 0x0411;
inline constexpr std::uint16_t kLangEnglishUS = 0x0409;

// The tables: language-neutral (the Korean texts), German, English (US), French, Japanese and
// Chinese (Simplified).
inline constexpr std::uint16_t kTableNeutral = 0x0400;
inline constexpr std::array<std::uint16_t, 6> kTables{kTableNeutral, 0x0407, kLangEnglishUS,
                                                      0x040C,        0x0411, 0x0804};

// The two sources of a language: the system's default language decides on the built-in Korean
// texts, the user's language picks the table.
struct Language {
    std::uint16_t system = kLangEnglishUS;
    std::uint16_t user = kLangEnglishUS;

    bool KoreanSystem() const { return system == kLangKorean; }
    bool JapaneseSystem() const { return system == kLangJapanese; }
};

// The system's default language and the user's, as this process sees them.
Language CurrentLanguage();

// The table for a user language: the one of its own language (Korean users get the neutral
// table, Chinese only the Simplified one), English for a language without a table of its own.
std::uint16_t TableFor(std::uint16_t userLang);

// Text `number` as table `table` stores it (escapes not expanded); empty when the table or the
// number is not there.
std::string StoredText(std::uint16_t number, std::uint16_t table);

// `text` with every escape expanded. An escape with a character other than a hexadecimal digit
// among its four, or that stands for U+0000 or half of a surrogate pair, adds nothing; an
// escape cut short by the end of the text adds nothing and ends it. No character past the end
// is read.
std::string DecodeResText(std::string_view text);

// Text `number` of the table that matches `userLang`, escapes expanded; empty outside 101..196.
std::string TableText(std::uint16_t number, std::uint16_t userLang);

// Text `number` by the utility's rule: `korean` on a Korean system, else the table's text.
std::string ChooseText(const Language& lang, std::uint16_t number, std::string_view korean);

}  // namespace nvc::texts
