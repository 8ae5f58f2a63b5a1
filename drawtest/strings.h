// The drawing test's string table (English and Japanese) and its escape notation: "$" + four
// hexadecimal digits + "$" stands for one character.
#pragma once

#include <QString>
#include <cstdint>

namespace nvc::drawtest {

// The characters of `text` with each escape replaced by its character. An escape whose four
// characters are not hexadecimal digits, or that stands for U+0000, adds nothing; a "$" with
// fewer than five characters after it is kept as it is.
QString DecodeEscapes(const QString& text);

// String `id` (101..120) of the table for `langId` (Japanese for 0x0411, English otherwise),
// decoded; empty for an unknown id.
QString LoadString(std::int32_t id, std::uint16_t langId);

// String 116 with every "%d" (either case) replaced by `seconds`.
QString CountdownText(const QString& pattern, std::int32_t seconds);

}  // namespace nvc::drawtest
