#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "utility/texts/text_table.h"

namespace nvc::texts {
namespace {

constexpr std::uint16_t kEnglish = kLangEnglishUS;

bool IsCjkTable(std::uint16_t table) {
    return table == kTableNeutral || table == 0x0411 || table == 0x0804;
}

// Whether `text` has a character of a Korean, Japanese or Chinese script.
bool HasCjkCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0xE0; });
}

// Access keys: a single "&" marks one, "&&" is a literal "&".
int AccessKeys(std::string_view text) {
    int keys = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (i + 1 < text.size() && text[i + 1] == '&') {
            ++i;
        } else {
            ++keys;
        }
    }
    return keys;
}

int Count(std::string_view text, std::string_view part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(TextTableTest, EveryTableHoldsEveryTextWithItsMarks) {
    for (const std::uint16_t table : kTables) {
        for (std::uint16_t n = kFirstText; n <= kLastText; ++n) {
            SCOPED_TRACE(testing::Message()
                         << "table " << std::hex << table << std::dec << " text " << n);
            const std::string stored = StoredText(n, table);
            const std::string english = StoredText(n, kEnglish);
            ASSERT_FALSE(stored.empty());
            EXPECT_EQ(AccessKeys(stored), AccessKeys(english));
            EXPECT_EQ(Count(stored, "&&"), Count(english, "&&"));
            EXPECT_EQ(Count(stored, "%d"), Count(english, "%d"));
            const std::string decoded = DecodeResText(stored);
            EXPECT_EQ(decoded.find('$'), std::string::npos) << "a broken escape: " << stored;
        }
    }
    EXPECT_EQ(StoredText(100, kEnglish), "");
    EXPECT_EQ(StoredText(197, kEnglish), "");
    EXPECT_EQ(StoredText(101, 0x0410), "") << "no Italian table";
}

// Names, abbreviations and words that are the same in the language are the only texts a
// non-English table shares with the English one; the Korean, Japanese and Chinese texts are
// written in their own scripts.
TEST(TextTableTest, NoEnglishLeftInTheOtherTables) {
    const auto allowed = [](std::uint16_t table, std::uint16_t n) {
        const bool european = table == 0x0407 || table == 0x040C;
        return n == 158                                 // "ID"
               || (table == kTableNeutral && n == 170)  // "Point"
               || (european && (n == 155 || n == 182))  // "Version", "&OK"
               || (table == 0x0407 && n == 157);        // "Status"
    };
    for (const std::uint16_t table : kTables) {
        if (table == kEnglish) continue;
        for (std::uint16_t n = kFirstText; n <= kLastText; ++n) {
            SCOPED_TRACE(testing::Message()
                         << "table " << std::hex << table << std::dec << " text " << n);
            const std::string text = DecodeResText(StoredText(n, table));
            if (!allowed(table, n)) {
                EXPECT_NE(text, StoredText(n, kEnglish));
            }
            // "ID", and "Point" which the Korean table keeps in English; Japanese "OK(&O)".
            const bool latinName =
                n == 158 || (table == kTableNeutral && n == 170) || (table == 0x0411 && n == 182);
            if (IsCjkTable(table) && !latinName) {
                EXPECT_TRUE(HasCjkCharacter(text)) << text;
            }
        }
    }
}

// A table names a thing with one word throughout; only text 129, kept as first stored, still
// has the word the others replaced.
TEST(TextTableTest, EachTableKeepsToOneWord) {
    struct Case {
        std::uint16_t table;
        std::string_view replaced;  // by the interface's usual word
    };
    const Case cases[] = {
        {0x0804, "装置"},       // a device: 设备
        {0x0407, "Tastgerät"},  // a touch device: Touchscreen
        {0x0400, "타겟"},       // a target: 대상
    };
    for (const auto& c : cases) {
        for (std::uint16_t n = kFirstText; n <= kLastText; ++n) {
            if (n == 129) continue;
            const std::string text = TableText(n, c.table);
            EXPECT_EQ(text.find(c.replaced), std::string::npos) << n << ": " << text;
        }
    }
}

TEST(TextTableTest, EnglishKeepsItsOwnSpelling) {
    struct Case {
        std::uint16_t number;
        const char* text;
    };
    const Case cases[] = {
        {111, "Sound && Drawing"},
        {113, "Buttion Select Window"},
        {122, "Press, Release and Move "},
        {142, "Press any Key to Exit.(Remaining Time  %d sec)"},
        {146, "DoubeClick Option "},
        {165, "While saveing Touch-settings, Invalid \"Device Input String\""},
        {196,
         "Several functions can be tested using this tool, including touch pointing, drawing, "
         "etc."},
    };
    for (const auto& c : cases) EXPECT_EQ(TableText(c.number, kEnglish), c.text);
}

// Texts 101 and 129 as every table stores them, escapes included.
TEST(TextTableTest, StoredRowsKeepTheirEscapes) {
    struct Case {
        std::uint16_t table;
        const char* text101;
        const char* text129;
    };
    const Case cases[] = {
        {0x0400, "터치스크린 정보", "터치장치로부터 응답이 없음."},
        {0x0407, "Sensorbildschirm Information", "Keine Antwort vom Tastger$00E4$t"},
        {0x0409, "Touch Screen Information", "No Response from Touch Device."},
        {0x040C, "Informations sur l’$00E9$cran tactile",
         "Aucune r$00E9$ponse depuis le dispositif tactile."},
        {0x0411, "タッチスクリ$30FC$ン情報", "タッチデバイス無し"},
        {0x0804, "$89E6$摸$5C4F$信息", "$89E6$摸$88C5$置$6CA1$有回$5E94$"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoredText(101, c.table), c.text101);
        EXPECT_EQ(StoredText(129, c.table), c.text129);
    }
    EXPECT_EQ(TableText(101, 0x040C), "Informations sur l’écran tactile");
    EXPECT_EQ(TableText(101, 0x0411), "タッチスクリーン情報");
    EXPECT_EQ(TableText(129, 0x0804), "触摸装置没有回应");
}

TEST(DecodeResTextTest, ExpandsEscapesAndDropsBrokenOnes) {
    struct Case {
        const char* text;
        const char* decoded;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"$30FC$", "ー"},
        {"l’$00e9$cran", "l’écran"},
        {"$89E6$$5C4F$", "触屏"},
        {"a$0000$b", "ab"},    // stands for no character
        {"a$12G4$b", "ab"},    // not hexadecimal: its six characters go
        {"a$ー123$b", "ab"},   // a non-ASCII character among the four counts as one
        {"a$D83D$b", "ab"},    // half a surrogate pair
        {"a$30FCxb", "aーb"},  // the sixth character is skipped whatever it is
        {"ab$30F", "ab"},      // cut short by the end
        {"ab$30FC", "ab"},     // the closing "$" missing at the end
        {"ab$", "ab"},
        {"$$$$$$", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeResText(c.text), c.decoded) << c.text;
}

TEST(TextTableTest, UserLanguagePicksTheTable) {
    struct Case {
        std::uint16_t user;
        std::uint16_t table;
    };
    const Case cases[] = {
        {0x0412, 0x0400}, {0x0407, 0x0407}, {0x0807, 0x0407}, {0x0409, 0x0409},
        {0x0809, 0x0409}, {0x040C, 0x040C}, {0x0C0C, 0x040C}, {0x0411, 0x0411},
        {0x0804, 0x0804}, {0x1004, 0x0804}, {0x0404, 0x0409}, {0x0410, 0x0409},
    };
    for (const auto& c : cases) EXPECT_EQ(TableFor(c.user), c.table) << std::hex << c.user;
    EXPECT_EQ(TableText(109, 0x0410), "Setting") << "a language without a table: English";
}

TEST(TextTableTest, KoreanSystemTakesTheBuiltInText) {
    EXPECT_EQ(ChooseText({0x0412, 0x0409}, 187, "교정이 필요함"), "교정이 필요함");
    EXPECT_EQ(ChooseText({0x0409, 0x0412}, 187, "교정이 필요함"), "교정이 필요함.");
    EXPECT_EQ(ChooseText({0x0411, 0x0407}, 187, "교정이 필요함"),
              "Touch-Kalibrierung erforderlich.");
}

}  // namespace
}  // namespace nvc::texts
