/*
 * Implements the counted wide string helpers, ASCII-only conversions between narrow and UTF-16
 * text, and GUID parsing and formatting. These UNICODE_STRING helpers either borrow the caller's
 * characters (RtlInitUnicodeString, MakeUnicodeString, View) or copy into a buffer the caller
 * supplies (RtlCopyUnicodeString). Only RtlFreeUnicodeString releases memory, and it does so
 * through the pool. ParseGuid and FormatGuid share one 38-character braced layout, so formatting a
 * parsed GUID gives its text back in upper case.
 */
#include "platform/kernel/ntdef.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/kernel/pool.h"

namespace nvc::kernel {

namespace {

// Upper-cases only ASCII a-z; subtracting 32 maps 'a' (0x61) to 'A' (0x41), and every other code
// unit passes through unchanged.
WCHAR FoldAscii(WCHAR c) {
    return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source) {
    std::size_t length = 0;
    if (source != nullptr)
        while (source[length] != 0) ++length;
    // Capping at 0x7FFE characters keeps MaximumLength within USHORT: 0x7FFE * 2 + 2 = 0xFFFE.
    length = std::min<std::size_t>(length, 0x7FFE);
    destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    destination->MaximumLength =
        source == nullptr ? 0 : static_cast<USHORT>(destination->Length + sizeof(WCHAR));
    destination->Buffer = const_cast<WCHAR*>(source);
}

void RtlCopyUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source) {
    if (source == nullptr || source->Buffer == nullptr) {
        destination->Length = 0;
        return;
    }
    // Truncates to the destination's capacity, then to an even byte count so no half character is
    // copied. For example, source Length 10 into MaximumLength 7 gives 7, then 6 bytes, which is
    // three characters.
    USHORT bytes = std::min(source->Length, destination->MaximumLength);
    bytes &= static_cast<USHORT>(~1u);
    std::memmove(destination->Buffer, source->Buffer, bytes);
    destination->Length = bytes;
    // The terminator is written only when a whole character of room remains; in the example above
    // 6 + 2 > 7, so the copy is left unterminated.
    if (bytes + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[bytes / sizeof(WCHAR)] = 0;
}

void RtlFreeUnicodeString(UNICODE_STRING* string) {
    if (string->Buffer != nullptr) ExFreePool(string->Buffer);
    *string = UNICODE_STRING{0, 0, nullptr};
}

LONG RtlCompareUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b,
                             BOOLEAN caseInsensitive) {
    std::u16string_view x = View(*a), y = View(*b);
    std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        WCHAR c = caseInsensitive ? FoldAscii(x[i]) : x[i];
        WCHAR d = caseInsensitive ? FoldAscii(y[i]) : y[i];
        // Mismatches are ordered by the folded values, so case-insensitive ordering follows upper
        // case: 'a' against '_' (0x5F) compares 'A' (0x41) and gives -1.
        if (c != d) return c < d ? -1 : 1;
    }
    if (x.size() == y.size()) return 0;
    return x.size() < y.size() ? -1 : 1;
}

std::u16string_view View(const UNICODE_STRING& string) {
    if (string.Buffer == nullptr) return {};
    return {string.Buffer, string.Length / sizeof(WCHAR)};
}

UNICODE_STRING MakeUnicodeString(std::u16string_view text) {
    // The 0x7FFF-character cap keeps the byte count at 0xFFFE at most; MaximumLength equals
    // Length, so no room for a terminator is claimed.
    USHORT bytes = static_cast<USHORT>(std::min<std::size_t>(text.size(), 0x7FFF) * sizeof(WCHAR));
    return UNICODE_STRING{bytes, bytes, const_cast<WCHAR*>(text.data())};
}

std::u16string Widen(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(static_cast<WCHAR>(static_cast<unsigned char>(c)));
    return out;
}

std::string Narrow(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (WCHAR c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

bool ParseGuid(std::string_view text, GUID& out) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    unsigned char bytes[16];
    std::size_t b = 0;
    // Dashes are required at indices 9, 14, 19 and 24, and each other pair of digits makes one
    // byte, 16 in all.
    for (std::size_t i = 1; i < 37;) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != '-') return false;
            ++i;
            continue;
        }
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[b++] = static_cast<unsigned char>(high * 16 + low);
        i += 2;
    }
    // Groups are read most significant digit first: "{00112233-4455-6677-...}" gives Data1
    // 0x00112233, Data2 0x4455 and Data3 0x6677. The last two groups fill Data4 byte by byte.
    out.Data1 =
        (ULONG{bytes[0]} << 24) | (ULONG{bytes[1]} << 16) | (ULONG{bytes[2]} << 8) | bytes[3];
    out.Data2 = static_cast<USHORT>((bytes[4] << 8) | bytes[5]);
    out.Data3 = static_cast<USHORT>((bytes[6] << 8) | bytes[7]);
    std::copy(bytes + 8, bytes + 16, out.Data4);
    return true;
}

std::string FormatGuid(const GUID& guid) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

}  // namespace nvc::kernel
