/*
 * Keeps a fixed two-language string table and returns its entries as QStrings. LoadString finds
 * the entry by id, picks the Japanese or English text by language id, converts it from UTF-8 and
 * passes it through DecodeEscapes, which turns each six-character "$" run into one character.
 * CountdownText puts a number into a pattern.
 */
#include "drawtest/strings.h"

#include <array>
#include <string_view>

#include "platform/user/language.h"

namespace nvc::drawtest {
namespace {

struct Entry {
    std::int32_t id;
    std::string_view english;
    std::string_view japanese;  // as stored, with escapes
};

// Lookup scans this table in order and stops at the first matching id.
constexpr std::array kTable{
    Entry{101, "Menu", "メニュ$30FC$"},
    Entry{102, "Size", "サイズ"},
    Entry{103, "Screen Option", "スクリ$30FC$ン オプション "},
    Entry{104, "Color", "カラ$30FC$"},
    Entry{105, "Dot", "ドットサイズ"},
    Entry{106, "Down/Up Arrow", "ダウン/アップ 矢印"},
    Entry{107, "Left/Right Arrow", "レフト/ライト 矢印"},
    Entry{108, "Clear Screen", "クリア スクリ$30FC$ン"},
    Entry{109, "View Logo(Help)", "ロゴ ビュ$30FC$"},
    Entry{110, "Change Monitor", "モニタ$30FC$ $5909$更"},
    Entry{111, "View Area", "ビュ$30FC$ エリア"},
    Entry{112, "Dawing Color", "描く色相"},
    Entry{113, "Back Color", "背景色相"},
    Entry{114, "Exit Program", "プログラム終了"},
    Entry{115, "Menu Definition", "メニュ$30FC$正義"},
    Entry{116, "(This window will be closed after %d sec.)", "(この窓は %d チォフに閉まります.)"},
    Entry{117, "Spacebar", "スペ$30FC$スバ"},
    Entry{118, "Clear", "クリア"},
    Entry{119, "Exit", "終了"},
    Entry{120, "Area", "エリア"},
};

// -1 marks any character that is not a hexadecimal digit, so the caller can reject the escape.
int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

}  // namespace

QString DecodeEscapes(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // Fewer than six characters left, counting the "$", means no escape fits, so the "$" is
        // copied as it is.
        if (text[i] != u'$' || text.size() - i < 6) {
            out.append(text[i]);
            ++i;
            continue;
        }
        char16_t code = 0;
        bool valid = true;
        // Digits are read one at a time, so "0041" builds 0, 0, 4, then 0x41.
        for (qsizetype k = 1; k <= 4; ++k) {
            const int d = HexDigit(text[i + k]);
            valid = valid && d >= 0;
            code = static_cast<char16_t>(code * 16 + (d >= 0 ? d : 0));
        }
        if (valid && code != 0) out.append(QChar(code));
        // All six characters are used up even when nothing was added; the sixth is not checked.
        i += 6;
    }
    return out;
}

QString LoadString(std::int32_t id, std::uint16_t langId) {
    for (const auto& e : kTable) {
        if (e.id != id) continue;
        // Any language id other than Japanese gives the English text.
        const auto stored = langId == kLangJapanese ? e.japanese : e.english;
        return DecodeEscapes(QString::fromUtf8(stored.data(), qsizetype(stored.size())));
    }
    return {};
}

QString CountdownText(const QString& pattern, std::int32_t seconds) {
    QString text = pattern;
    // The match ignores case, so "%D" is replaced too.
    return text.replace(QStringLiteral("%d"), QString::number(seconds), Qt::CaseInsensitive);
}

}  // namespace nvc::drawtest
