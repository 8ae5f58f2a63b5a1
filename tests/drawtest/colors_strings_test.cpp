/*
 * Tests the colour cycles behind the drawing's key commands, the $XXXX$ escapes in stored strings,
 * and the string table lookup by language. The cycles are driven through a table of function
 * pointers and DrawingState member pointers, so each row names both the cycle it calls and the
 * field it expects to change.
 */
#include <gtest/gtest.h>

#include "drawtest/colors.h"
#include "drawtest/strings.h"

namespace nvc::drawtest {
namespace {

TEST(ColorCycleTest, EachColumnStepsAndWraps) {
    struct Case {
        const char* name;
        void (*cycle)(DrawingState&);
        // A member pointer into DrawingState; s.*field reads and writes the colour the row is
        // about.
        std::uint32_t DrawingState::*field;
        std::uint32_t from;
        std::uint32_t to;
    };
    // A colour not found in its cycle jumps to where the cycle's last entry wraps to: red for the
    // drawing colour, silver for lines, white for the background.
    const Case cases[] = {
        {"drawing red -> orange", CycleDrawingColor, &DrawingState::TargetColor, 0x0000FF,
         0x0080FF},
        {"drawing white -> red", CycleDrawingColor, &DrawingState::TargetColor, 0xFFFFFF, 0x0000FF},
        {"drawing unknown -> red", CycleDrawingColor, &DrawingState::TargetColor, 0x123456,
         0x0000FF},
        {"line black -> pale yellow", CycleLineColor, &DrawingState::LineColor, 0x000000, 0x80FFFF},
        {"line purple -> silver", CycleLineColor, &DrawingState::LineColor, 0x800080, 0xC0C0C0},
        {"line unknown -> silver", CycleLineColor, &DrawingState::LineColor, 0x000001, 0xC0C0C0},
        {"back pale cyan -> face", CycleBackColor, &DrawingState::BackColor, 0xFFFFC0,
         kColorButtonFace},
        {"back face -> red", CycleBackColor, &DrawingState::BackColor, kColorButtonFace, 0x0000FF},
        {"back black -> white", CycleBackColor, &DrawingState::BackColor, 0x000000, 0xFFFFFF},
        {"back unknown -> white", CycleBackColor, &DrawingState::BackColor, 0x010101, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        // A fresh default state for each row, so only the named field differs from the defaults.
        DrawingState s;
        s.*c.field = c.from;
        c.cycle(s);
        EXPECT_EQ(s.*c.field, c.to) << c.name;
    }
}

TEST(ColorCycleTest, BackgroundSetsTheCompanionColourFromTheSameRow) {
    struct Case {
        std::uint32_t from, back, xy;
    };
    const Case cases[] = {{kColorButtonFace, 0x0000FF, 0xFFFFFF},
                          {0x0000FF, 0x00FF00, 0x000000},
                          {0x00FF00, 0xFF0000, 0xFFFFFF},
                          {0x000000, 0xFFFFFF, 0x000000}};
    for (const auto& c : cases) {
        DrawingState s;
        s.BackColor = c.from;
        // A value that no row expects, so a passing check proves that CycleBackColor wrote
        // XYColor.
        s.XYColor = 0x777777;
        CycleBackColor(s);
        EXPECT_EQ(s.BackColor, c.back);
        EXPECT_EQ(s.XYColor, c.xy);
    }
}

TEST(DecodeEscapesTest, Cases) {
    struct Case {
        const char* stored;
        QString decoded;
    };
    // An escape is '$', four hex digits in either case, and one more character that is skipped
    // unchecked. Bad hex or U+0000 still consumes all six characters and appends nothing. Fewer
    // than six characters from the '$' on are kept as they stand.
    const Case cases[] = {
        {"Dawing Color", QStringLiteral("Dawing Color")},
        {"メニュ$30FC$", QStringLiteral("メニュ") + QChar(0x30FC)},
        {"a$0041$b", QStringLiteral("aAb")},
        {"$30fc$", QString(QChar(0x30FC))},
        {"x$zz41$y", QStringLiteral("xy")},  // not hexadecimal: nothing appended
        {"x$0000$y", QStringLiteral("xy")},  // U+0000 appends nothing
        {"$0041!z", QStringLiteral("Az")},   // closing character not checked
        {"end$", QStringLiteral("end$")},    // too short for an escape: kept
        {"x$30FC", QStringLiteral("x$30FC")},
        {"$", QStringLiteral("$")},
        {"", QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeEscapes(QString::fromUtf8(c.stored)), c.decoded) << c.stored;
    }
}

TEST(StringTableTest, LanguagesAndCountdown) {
    EXPECT_EQ(LoadString(112, 0x0409), QStringLiteral("Dawing Color"));
    EXPECT_EQ(LoadString(112, 0x0407), QStringLiteral("Dawing Color"));  // any other language
    EXPECT_EQ(LoadString(110, 0x0411), QStringLiteral("モニタ") + QChar(0x30FC) +
                                           QStringLiteral(" ") + QChar(0x5909) +
                                           QStringLiteral("更"));
    EXPECT_EQ(LoadString(103, 0x0411),
              QStringLiteral("スクリ") + QChar(0x30FC) + QStringLiteral("ン オプション "));
    // An id with no entry yields an empty string rather than failing.
    EXPECT_TRUE(LoadString(121, 0x0409).isEmpty());
    EXPECT_EQ(CountdownText(LoadString(116, 0x0409), 20),
              QStringLiteral("(This window will be closed after 20 sec.)"));
    // Both %d and %D are replaced by the number.
    EXPECT_EQ(CountdownText(QStringLiteral("%d and %D"), 7), QStringLiteral("7 and 7"));
}

}  // namespace
}  // namespace nvc::drawtest
