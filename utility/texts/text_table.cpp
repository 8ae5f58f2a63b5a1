/*
 * Loads each built-in text table from its .qm resource once, picks a table from the user's UI
 * language, and looks texts up by number. Stored texts may carry escapes of the form $XXXX$ with
 * four hex digits, which DecodeResText turns into the code point. TableText chains these three
 * steps, and ChooseText puts the caller's Korean text first on a Korean system.
 */
#include "utility/texts/text_table.h"

#include <QByteArray>
#include <QString>
#include <QTranslator>

#include "platform/user/language.h"

namespace nvc::texts {
namespace {

constexpr std::size_t kTextCount = kLastText - kFirstText + 1;
using Table = std::array<std::string, kTextCount>;

// Every table read once from the built-in .qm files, as stored.
const std::array<Table, kTables.size()>& Tables() {
    // Built on the first call; a table whose file does not load stays all empty strings, so every
    // text in it reads as empty.
    static const auto tables = [] {
        std::array<Table, kTables.size()> loaded;
        for (std::size_t t = 0; t < kTables.size(); ++t) {
            QTranslator translator;
            // Table 0x804 becomes "804", padded to ":/texts/texts_0804.qm".
            const QString number = QString::number(kTables[t], 16).toUpper();
            const QString file =
                QStringLiteral(":/texts/texts_%1.qm").arg(number.rightJustified(4, u'0'));
            if (!translator.load(file)) continue;
            for (std::uint16_t n = kFirstText; n <= kLastText; ++n) {
                loaded[t][n - kFirstText] =
                    translator.translate(nullptr, QByteArray::number(n).constData()).toStdString();
            }
        }
        return loaded;
    }();
    return tables;
}

int HexDigit(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

}  // namespace

Language CurrentLanguage() {
    return {GetSystemDefaultLangID(), GetUserDefaultUILanguage()};
}

std::uint16_t TableFor(std::uint16_t userLang) {
    // For example, 0x0807 & 0x03FF is 0x07, which gives table 0x0407; any primary language this
    // switch does not name falls to kLangEnglishUS.
    switch (userLang & 0x03FF) {  // the primary language
        case 0x12:
            return kTableNeutral;
        case 0x07:
        case 0x0C:
        case 0x11:
            return static_cast<std::uint16_t>(0x0400 | (userLang & 0x03FF));
        case 0x04:
            // Only Chinese (Simplified) has a table: China and Singapore.
            return userLang == 0x0804 || userLang == 0x1004 ? 0x0804 : kLangEnglishUS;
        default:
            return kLangEnglishUS;
    }
}

std::string StoredText(std::uint16_t number, std::uint16_t table) {
    // A number out of range, or a table not in kTables, reads as an empty string.
    if (number < kFirstText || number > kLastText) return {};
    for (std::size_t t = 0; t < kTables.size(); ++t) {
        if (kTables[t] == table) return Tables()[t][number - kFirstText];
    }
    return {};
}

std::string DecodeResText(std::string_view text) {
    const QList<uint> in =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    std::u32string out;
    out.reserve(static_cast<std::size_t>(in.size()));
    constexpr qsizetype kEscapeLength = 6;  // "$", four digits, "$"
    for (qsizetype i = 0; i < in.size();) {
        if (in[i] != U'$') {
            out.push_back(in[i]);
            ++i;
            continue;
        }
        // A $ with fewer than six code points left from it ends the text there.
        if (in.size() - i < kEscapeLength) break;  // cut short: nothing more to read
        char32_t code = 0;
        bool valid = true;
        for (qsizetype k = 1; k <= 4; ++k) {
            const int digit = HexDigit(in[i + k]);
            valid = valid && digit >= 0;
            // A bad digit does not stop the loop, so the six code points are consumed with no
            // output: "$00G1$" is dropped whole.
            code = code * 16 + static_cast<char32_t>(digit >= 0 ? digit : 0);
        }
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        // Code 0 and surrogates are dropped: "$0041$" gives "A", while "$D800$" gives nothing.
        if (valid && code != 0 && !surrogate) out.push_back(code);
        i += kEscapeLength;
    }
    return QString::fromUcs4(out.data(), static_cast<qsizetype>(out.size())).toStdString();
}

std::string TableText(std::uint16_t number, std::uint16_t userLang) {
    return DecodeResText(StoredText(number, TableFor(userLang)));
}

std::string ChooseText(const Language& lang, std::uint16_t number, std::string_view korean) {
    return lang.KoreanSystem() ? std::string(korean) : TableText(number, lang.user);
}

}  // namespace nvc::texts
