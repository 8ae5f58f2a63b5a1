/*
 * Turns gesture script text into a GestureScript, or stops at the first bad line with a
 * ScriptError that names it. ParseGestureScript splits the text into lines, strips comments and
 * carriage returns, and feeds each line to a ScriptParser. The parser holds the screen size and
 * the steps so far, and Finish checks that a screen line came. Every number goes through one
 * checked conversion, so range and format errors read alike.
 */
#include "sim/gesture_script.h"

#include <charconv>

#include "sim/text_file.h"

namespace nvc::sim {
namespace {

// A token as it may be shown in an error: at most 20 characters, control and non-ASCII bytes
// written as \xNN so a bad script cannot garble the message.
std::string Shown(std::string_view token) {
    constexpr std::size_t kLongest = 20;
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < token.size() && i < kLongest; ++i) {
        auto c = static_cast<unsigned char>(token[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    if (token.size() > kLongest) out += "...";
    return "'" + out + "'";
}

// Splits only on runs of spaces and tabs, so other whitespace stays inside a token; leading or
// trailing blanks never make an empty token.
std::vector<std::string_view> Tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

struct Command {
    std::string_view name;
    GestureKind kind;
    const char* arguments;  // for messages
    std::size_t count;
};

constexpr Command kCommands[] = {
    {"tap", GestureKind::Tap, "x y", 2},
    {"hold", GestureKind::Hold, "x y ms", 3},
    {"drag", GestureKind::Drag, "x0 y0 x1 y1 ms", 5},
    {"wait", GestureKind::Wait, "ms", 1},
};

class ScriptParser {
  public:
    // Parses one line into the script; false (with error() set) if the line is bad.
    bool Line(std::size_t number, std::string_view line) {
        line_ = number;
        std::vector<std::string_view> tokens = Tokens(line);
        // Blank lines and lines that held only a comment are accepted and add nothing.
        if (tokens.empty()) return true;
        std::string_view name = tokens[0];
        std::size_t given = tokens.size() - 1;

        if (name == "screen") return Screen(tokens);

        const Command* command = nullptr;
        for (const Command& c : kCommands)
            if (c.name == name) command = &c;
        if (command == nullptr) return Fail("unknown command " + Shown(name));
        // Checking the count first also guarantees that Point and the time lookup below never
        // index past the end of tokens.
        if (given != command->count)
            return Fail("'" + std::string(name) + "' takes " + std::to_string(command->count) +
                        (command->count == 1 ? " number (" : " numbers (") + command->arguments +
                        "), got " + std::to_string(given));
        // A wait needs no coordinates, so it may come before the screen line; the others need
        // width and height to range-check x and y.
        if (command->kind != GestureKind::Wait && !haveScreen_)
            return Fail("'" + std::string(name) + "' before 'screen'");

        GestureStep step;
        step.kind = command->kind;
        std::size_t at = 1;
        // at walks the tokens: it is 3 after the first point and 5 after a drag's end point,
        // leaving it on the time token; a tap never reads it.
        if (step.kind != GestureKind::Wait && !Point(tokens, at, step.x0, step.y0)) return false;
        if (step.kind == GestureKind::Drag) {
            if (!Point(tokens, at, step.x1, step.y1)) return false;
        } else {
            step.x1 = step.x0;
            step.y1 = step.y0;
        }
        if (step.kind == GestureKind::Tap) {
            step.ms = kTapMs;
        } else {
            // A wait may last 0 ms, but a touch must last at least 1 ms, since a zero-length
            // half-open segment is never down at any moment.
            std::uint32_t shortest = step.kind == GestureKind::Wait ? 0 : 1;
            if (!Number(tokens[at], shortest, kLongestStepMs, "time", step.ms)) return false;
        }
        script_.steps.push_back(step);
        return true;
    }

    std::variant<GestureScript, ScriptError> Finish() {
        if (!haveScreen_) return ScriptError{0, "the script has no 'screen' line"};
        return std::move(script_);
    }

    const ScriptError& error() const { return error_; }

  private:
    bool Screen(const std::vector<std::string_view>& tokens) {
        if (haveScreen_) return Fail("'screen' given twice");
        if (tokens.size() != 3)
            return Fail("'screen' takes 2 numbers (width height), got " +
                        std::to_string(tokens.size() - 1));
        // Width and height are at least 1, which keeps width - 1 and height - 1 in Point from
        // wrapping round to the largest unsigned value.
        if (!Number(tokens[1], 1, kLongestScreen, "width", script_.width) ||
            !Number(tokens[2], 1, kLongestScreen, "height", script_.height))
            return false;
        haveScreen_ = true;
        return true;
    }

    bool Point(const std::vector<std::string_view>& tokens, std::size_t& at, std::uint32_t& x,
               std::uint32_t& y) {
        // Example: after screen 800 600, x may be 0..799 and y 0..599, so x 800 fails with "x 800
        // is outside 0..799".
        if (!Number(tokens[at++], 0, script_.width - 1, "x", x)) return false;
        return Number(tokens[at++], 0, script_.height - 1, "y", y);
    }

    bool Number(std::string_view token, std::uint32_t lo, std::uint32_t hi, std::string_view what,
                std::uint32_t& out) {
        std::uint32_t value = 0;
        // For an unsigned target from_chars takes no sign, so "-1" and "+1" are not whole numbers;
        // "4294967296" overflows and is reported as too large; "007" is 7.
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec == std::errc::result_out_of_range)
            return Fail(std::string(what) + " " + Shown(token) + " is too large");
        if (ec != std::errc{} || end != token.data() + token.size())
            return Fail(Shown(token) + " is not a whole number");
        if (value < lo || value > hi)
            return Fail(std::string(what) + " " + std::to_string(value) + " is outside " +
                        std::to_string(lo) + ".." + std::to_string(hi));
        out = value;
        return true;
    }

    bool Fail(std::string message) {
        error_ = {line_, std::move(message)};
        return false;
    }

    GestureScript script_;
    ScriptError error_;
    bool haveScreen_ = false;
    std::size_t line_ = 0;
};

}  // namespace

std::string ScriptError::Text() const {
    if (line == 0) return message;
    return "line " + std::to_string(line) + ": " + message;
}

std::variant<GestureScript, ScriptError> ParseGestureScript(std::string_view text) {
    ScriptParser parser;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        // A last line without a newline is still parsed, and a trailing newline adds no empty line
        // because the loop ends once the text is empty.
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // The comment is cut before the carriage return is looked for, so in "tap 1 2 # note\r"
        // the \r goes with the comment.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!parser.Line(lineNumber, line)) return parser.error();
    }
    return parser.Finish();
}

std::variant<std::string, ScriptError> ReadGestureScriptFile(const std::string& path) {
    // A file error has no line, so it becomes a line-0 error carrying the reader's own message.
    auto text = ReadTextFile(path, kLargestScriptBytes, "gesture script");
    if (auto* bad = std::get_if<TextFileError>(&text)) return ScriptError{0, bad->message};
    return std::get<std::string>(std::move(text));
}

}  // namespace nvc::sim
