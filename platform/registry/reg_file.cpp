/*
 * Turns registry text files into a RegFile (a list of key sections, each with its values) and
 * back, and moves a RegFile out of and into a Store. Parser reads through one shared Lines cursor;
 * ParseBytes pulls continuation lines from that same cursor, so Run's loop resumes after them and
 * error line numbers count them. FormatRegFile writes what ParseRegFile reads, with CRLF line ends
 * and wrapped hex lists. ExportTree walks the store depth-first into a RegFile, and ImportKeys
 * replays one; both run inside a single Store::Transaction.
 */
#include "platform/registry/reg_file.h"

#include <cstdio>
#include <utility>

namespace nvc::registry {
namespace {

constexpr std::string_view kWhitespace = " \t";

// Only spaces and tabs are trimmed; a line of nothing else becomes an empty view, which Run skips
// as blank.
std::string_view TrimLeft(std::string_view s) {
    const std::size_t start = s.find_first_not_of(kWhitespace);
    return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::string_view TrimRight(std::string_view s) {
    const std::size_t end = s.find_last_not_of(kWhitespace);
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

std::string_view RootName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Returns -1 for anything but a hex digit; every caller treats a negative result as a parse
// failure.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1..8 hex digits, the whole of `s`.
bool ParseHex32(std::string_view s, std::uint32_t& out) {
    // Eight digits at most, so the shift never drops bits: "150" goes 0x1, 0x15, 0x150 (336).
    if (s.empty() || s.size() > 8) return false;
    out = 0;
    for (const char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        out = out << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
}

// The file split into lines, with line numbers for messages.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}

    bool Next(std::string_view& line) {
        // Once the last line is taken, pos_ is set to one past the end. A final line without '\n'
        // is still returned, and text ending in '\n' yields one trailing empty line that Run
        // skips.
        if (pos_ > text_.size()) return false;
        const std::size_t end = text_.find('\n', pos_);
        line = text_.substr(pos_, end == std::string_view::npos ? end : end - pos_);
        pos_ = end == std::string_view::npos ? text_.size() + 1 : end + 1;
        // Stripping the CR makes CRLF and LF files parse alike.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

class Parser {
  public:
    Parser(std::string_view text, std::string* error) : lines_(text), error_(error) {}

    bool Run(RegFile& out) {
        std::string_view line;
        if (!lines_.Next(line)) return Fail("empty file");
        // UTF-16 byte order marks are checked on the raw first line, before the UTF-8 mark is
        // stripped.
        if (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF"))
            return Fail("UTF-16 text is not supported; save the file as UTF-8");
        if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        // Only the right side is trimmed, so whitespace before the header fails the match.
        if (TrimRight(line) != kRegFileHeader)
            return Fail("expected \"" + std::string(kRegFileHeader) + "\"");
        while (lines_.Next(line)) {
            line = TrimRight(TrimLeft(line));
            if (line.empty() || line.front() == ';') continue;
            if (line.front() == '[') {
                if (!ParseSection(line, out)) return false;
            } else {
                // Values always go to the most recent section; a value before any section has
                // nowhere to go.
                if (out.empty()) return Fail("value outside a [key] section");
                RegFileValue value;
                if (!ParseValue(line, value)) return false;
                out.back().values.push_back(std::move(value));
            }
        }
        return true;
    }

  private:
    // The number is that of the line last read, which after a continued hex list is its last
    // continuation line.
    bool Fail(const std::string& what) {
        if (error_) *error_ = "line " + std::to_string(lines_.number()) + ": " + what;
        return false;
    }

    bool ParseSection(std::string_view line, RegFile& out) {
        if (line.back() != ']') return Fail("key section without closing ']'");
        // Run has already trimmed the line and seen '[', so this drops the brackets; "[]" leaves
        // an empty root name, which SplitRootPath rejects.
        std::string_view inner = line.substr(1, line.size() - 2);
        RegFileKey key;
        if (inner.starts_with('-')) {
            key.remove = true;
            inner.remove_prefix(1);
        }
        std::string_view rest;
        if (!SplitRootPath(inner, key.hive, rest))
            return Fail("key must begin with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER");
        if (!IsValidKeyPath(rest)) return Fail("bad key path");
        // The trailing backslash is dropped only after validation, so
        // "[HKEY_CURRENT_USER\Software\]" stores the path "Software", the same form ExportTree
        // produces.
        if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
        if (key.remove && rest.empty()) return Fail("a whole hive cannot be deleted");
        key.path = rest;
        out.push_back(std::move(key));
        return true;
    }

    // A quoted string starting at s[0] == '"'; `s` is advanced past the closing quote.
    bool ParseQuoted(std::string_view& s, std::string& out) {
        // Index 0 is the opening quote. Example: "a\"b" gives a"b and leaves `s` just past the
        // closing quote.
        out.clear();
        for (std::size_t i = 1; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '"') {
                s.remove_prefix(i + 1);
                return true;
            }
            if (c == '\\') {
                if (++i == s.size() || (s[i] != '\\' && s[i] != '"'))
                    return Fail("only \\\\ and \\\" may follow a backslash in a string");
                out.push_back(s[i]);
            } else {
                out.push_back(c);
            }
        }
        return Fail("string without closing quote");
    }

    bool ParseValue(std::string_view line, RegFileValue& value) {
        // '@' and an empty quoted name both give an empty name, which means the default value.
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (line.front() == '"') {
            if (!ParseQuoted(line, value.name)) return false;
            if (value.name.find('\0') != std::string::npos)
                return Fail("a name may not hold a NUL byte");
            if (value.name.size() > kMaxValueNameLength) return Fail("value name too long");
        } else {
            return Fail("expected a [key] section, \"name\"= or @=");
        }
        line = TrimLeft(line);
        if (!line.starts_with('=')) return Fail("expected '=' after the value name");
        line = TrimLeft(line.substr(1));
        // Only a bare '-' deletes; "-" in quotes is a one-character string.
        if (line == "-") {
            value.remove = true;
            return true;
        }
        if (line.starts_with('"')) {
            std::string text;
            if (!ParseQuoted(line, text)) return false;
            if (!TrimLeft(line).empty()) return Fail("text after the closing quote");
            value.type = REG_SZ;
            // REG_SZ data keeps its terminating NUL, matching what ShowsAsString expects on the
            // way out.
            value.data.assign(text.begin(), text.end());
            value.data.push_back(0);
            return true;
        }
        if (line.starts_with("dword:")) {
            std::uint32_t v;
            if (!ParseHex32(line.substr(6), v)) return Fail("dword: needs 1 to 8 hex digits");
            value.type = REG_DWORD;
            // Little-endian: dword:00000150 is stored as 50 01 00 00.
            for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(v >> 8 * i));
            return true;
        }
        if (line.starts_with("hex:")) {
            value.type = REG_BINARY;
            return ParseBytes(line.substr(4), value.data);
        }
        // The type number goes straight into value.type, so hex(2): gives type 2 and hex(3): gives
        // REG_BINARY, as hex: does.
        if (line.starts_with("hex(")) {
            const std::size_t close = line.find("):");
            if (close == std::string_view::npos ||
                !ParseHex32(line.substr(4, close - 4), value.type))
                return Fail("hex(TYPE): needs a type of 1 to 8 hex digits");
            return ParseBytes(line.substr(close + 2), value.data);
        }
        return Fail("unknown value data (expected \"text\", dword:, hex:, hex(N): or -)");
    }

    // A hex list; a trailing backslash continues it on the next line.
    bool ParseBytes(std::string_view s, std::vector<std::uint8_t>& out) {
        std::string joined;
        // Each line ending in a backslash loses it and is joined with the next, trimmed on both
        // sides: "01,02,\" then "  03" becomes "01,02,03".
        for (s = TrimRight(s); s.ends_with('\\'); s = TrimRight(TrimLeft(s))) {
            joined += s.substr(0, s.size() - 1);
            if (!lines_.Next(s)) return Fail("byte list continues past the end of the file");
        }
        joined += s;
        if (!ParseHexBytes(joined, out)) return Fail("expected hex bytes like 01,02,ff");
        return true;
    }

    Lines lines_;
    std::string* error_;
};

// Escapes exactly the two characters ParseQuoted unescapes, so the text reads back unchanged.
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// REG_SZ data that "..." shows exactly: one terminating NUL, no other NUL, on one line.
bool ShowsAsString(const RegFileValue& v) {
    // A NUL inside would be lost, and CR or LF would split the line, so such data falls back to a
    // hex(1): list; so does REG_SZ data with no terminating NUL.
    if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
    for (std::size_t i = 0; i + 1 < v.data.size(); ++i)
        if (v.data[i] == 0 || v.data[i] == '\n' || v.data[i] == '\r') return false;
    return true;
}

// Line ends as the registry editor writes them, so that the file opens as it would there.
constexpr std::string_view kLineEnd = "\r\n";

// A hex list wrapped as the registry editor wraps it: after the comma that brings a line to
// 77 characters a backslash ends the line, and the list goes on two spaces in. `line_start`
// is where the value's line begins in `out`.
void AppendHexList(std::string& out, std::size_t line_start, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kWrapAt = 77;
    constexpr std::string_view kIndent = "  ";
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        out += buf;
        if (i + 1 == bytes.size()) break;
        out += ',';
        // A backslash added to a line already at 77 characters makes at most 78. The new
        // line_start is placed before the two-space indent so the indent counts toward the next
        // line's width; no comma follows the last byte.
        if (out.size() - line_start >= kWrapAt) {
            ((out += '\\') += kLineEnd) += kIndent;
            line_start = out.size() - kIndent.size();
        }
    }
}

void AppendData(std::string& out, std::size_t line_start, const RegFileValue& v) {
    if (v.remove) {
        out += '-';
        return;
    }
    if (ShowsAsString(v)) {
        AppendQuoted(
            out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
        return;
    }
    char buf[24];
    // dword: is used only for exactly four bytes; REG_DWORD data of any other length is written as
    // hex(4):.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        // data[3] is widened before its shift so the top byte does not shift into the sign bit of
        // the promoted int.
        const std::uint32_t d = v.data[0] | v.data[1] << 8 | v.data[2] << 16 |
                                static_cast<std::uint32_t>(v.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
        return;
    }
    if (v.type == REG_BINARY) {
        out += "hex:";
    } else {
        // The type is written in hex without padding, e.g. hex(2):, which ParseHex32 reads back.
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        out += buf;
    }
    AppendHexList(out, line_start, v.data);
}

bool HoldsLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

Error ExportTree(Store& store, std::string_view full_path, RegFile& out) {
    out.clear();
    struct Pending {
        Hive hive;
        std::string path;
        Key key;
    };
    // Depth-first with an explicit stack, children pushed in reverse so they come out in order.
    std::vector<Pending> stack;
    // CurrentUser is pushed first, so LocalMachine is popped and exported first.
    if (full_path.empty()) {
        stack.push_back({Hive::CurrentUser, "", store.Root(Hive::CurrentUser)});
        stack.push_back({Hive::LocalMachine, "", store.Root(Hive::LocalMachine)});
    } else {
        Hive hive;
        std::string_view rest;
        if (!SplitRootPath(full_path, hive, rest)) return ERROR_INVALID_PARAMETER;
        Key key;
        if (const Error e = store.OpenKey(store.Root(hive), rest, key)) return e;
        // Trailing backslash removed so section paths match the form ParseSection produces.
        if (rest.ends_with('\\')) rest.remove_suffix(1);
        stack.push_back({hive, std::string(rest), key});
    }
    while (!stack.empty()) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        RegFileKey section{item.hive, item.path, false, {}};
        std::vector<Value> values;
        if (const Error e = store.EnumValues(item.key, values)) return e;
        for (Value& v : values) {
            // A name holding a line break could not be written on one line of the text form, so
            // the export fails rather than produce a file that reads back differently.
            if (HoldsLineBreak(v.name)) return ERROR_INVALID_DATA;
            section.values.push_back({std::move(v.name), false, v.type, std::move(v.data)});
        }
        std::vector<std::string> names;
        if (const Error e = store.EnumSubkeys(item.key, names)) return e;
        // Subkey names come sorted from EnumSubkeys; pushing them in reverse makes the first name
        // pop first. Each section is appended only after its own values are read, so parents
        // precede children.
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            if (HoldsLineBreak(*it)) return ERROR_INVALID_DATA;
            Key child;
            if (const Error e = store.OpenKey(item.key, *it, child)) return e;
            stack.push_back({item.hive, item.path.empty() ? *it : item.path + '\\' + *it, child});
        }
        out.push_back(std::move(section));
    }
    return ERROR_SUCCESS;
}

}  // namespace

// Every byte needs exactly two digits: "1,2" fails because ',' is not a low digit. Empty or
// all-blank text gives no bytes and succeeds.
bool ParseHexBytes(std::string_view s, std::vector<std::uint8_t>& out) {
    out.clear();
    s = TrimRight(TrimLeft(s));
    while (!s.empty()) {
        const int hi = HexDigit(s[0]);
        const int lo = s.size() > 1 ? HexDigit(s[1]) : -1;
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
        s = TrimLeft(s.substr(2));
        if (s.empty()) break;
        if (s.front() != ',') return false;
        s = TrimLeft(s.substr(1));
        if (s.empty()) return false;  // a list may not end with ','
    }
    return true;
}

// Unlike AppendHexList, this writes the list on one line with no wrapping.
std::string FormatHexBytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    char buf[12];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

bool ParseRegFile(std::string_view text, RegFile& out, std::string* error) {
    out.clear();
    Parser parser(text, error);
    if (parser.Run(out)) return true;
    // Cleared again so a failed parse never leaves partial sections behind.
    out.clear();
    return false;
}

std::string FormatRegFile(const RegFile& file) {
    std::string out(kRegFileHeader);
    (out += kLineEnd) += kLineEnd;
    for (const RegFileKey& key : file) {
        out += key.remove ? "[-" : "[";
        out += RootName(key.hive);
        if (!key.path.empty()) (out += '\\') += key.path;
        (out += ']') += kLineEnd;
        for (const RegFileValue& v : key.values) {
            // Recorded before the name so a long name counts toward the 77-character wrap of its
            // hex list.
            const std::size_t line_start = out.size();
            if (v.name.empty())
                out += '@';
            else
                AppendQuoted(out, v.name);
            out += '=';
            AppendData(out, line_start, v);
            out += kLineEnd;
        }
        out += kLineEnd;
    }
    return out;
}

// If the export fails partway, `out` keeps the sections gathered before the failure.
Error ExportKeys(Store& store, std::string_view full_path, RegFile& out) {
    // One transaction, so that the copy is of one moment even while other processes write.
    return store.Transaction([&] { return ExportTree(store, full_path, out); });
}

Error ImportKeys(Store& store, const RegFile& file) {
    return store.Transaction([&]() -> Error {
        // Sections are applied in file order, so a [-key] followed by a [key] of the same path
        // deletes the key and then recreates it empty.
        for (const RegFileKey& k : file) {
            const Key root = store.Root(k.hive);
            if (k.remove) {
                const Error e = store.DeleteKey(root, k.path);
                // A missing key is not a failure; DeleteKey reports one as ERROR_FILE_NOT_FOUND.
                if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) return e;
                continue;
            }
            Key key;
            // CreateKey also creates any missing parents along the path.
            if (const Error e = store.CreateKey(root, k.path, key)) return e;
            for (const RegFileValue& v : k.values) {
                const Error e = v.remove ? store.DeleteValue(key, v.name)
                                         : store.SetValue(key, v.name, v.type, v.data);
                // Any other error returns from the body, and the transaction rolls back every
                // section applied so far.
                if (e != ERROR_SUCCESS && !(v.remove && e == ERROR_FILE_NOT_FOUND)) return e;
            }
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace nvc::registry
