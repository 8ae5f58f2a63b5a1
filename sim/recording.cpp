/*
 * Reads and writes the text recording format. Each Format function gives whole lines, meant to be
 * joined in file order; the header gives the version line, the usb line when the device descriptor
 * has 18 bytes, then the device and configuration lines. ParseRecording splits text into numbered
 * lines and hands each to Parser::Line, stopping at the first refusal; Finish then requires the
 * version and end lines. Parser carries state from line to line (version, usb ids, the last time
 * and the Recording being built), so line order is enforced as lines arrive. ReadRecordingFile
 * adds a size-limited read and puts the path in front of errors.
 */
#include "sim/recording.h"

#include <charconv>
#include <cstdio>

#include "sim/text_file.h"

namespace nvc::sim {
namespace {

constexpr std::size_t kLargestLine = 4096;
constexpr std::size_t kLargestConfiguration = 4096;
constexpr std::size_t kDeviceDescriptorLength = 18;

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    char two[4];
    for (std::uint8_t b : bytes) {
        // A space, then two lowercase hex digits per byte, so the result goes straight after a
        // keyword or time; the 4-byte buffer holds both digits, the space and the terminator.
        std::snprintf(two, sizeof two, " %02x", b);
        out += two;
    }
    return out;
}

// Splits off the next word separated by spaces or tabs.
std::string_view NextWord(std::string_view& rest) {
    // With only blanks left, rest becomes empty, so later calls keep returning an empty word,
    // which callers treat as the end of the line.
    const std::size_t begin = rest.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(begin);
    // find_first_of gives npos for the last word; the min turns that into the rest's length.
    const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

template <typename T>
bool ParseNumber(std::string_view word, T& value, int base = 10) {
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value, base);
    // The whole word must be consumed, so "12x" is refused though from_chars reads 12; an empty
    // word and a value too large for T are refused as well.
    return !word.empty() && ec == std::errc() && ptr == end;
}

class Parser {
  public:
    // False with error_ set when the line is refused.
    bool Line(std::size_t number, std::string_view line) {
        number_ = number;
        // Checked before the line is scanned at all.
        if (line.size() > kLargestLine) return Fail("line longer than 4096 characters");
        std::string_view rest = line;
        const std::string_view key = NextWord(rest);
        // Blank and comment lines pass anywhere, even after the end line, since this test comes
        // before ended_.
        if (key.empty() || key.front() == '#') return true;
        if (ended_) return Fail("text after the end line");
        // Until the version line is seen no other key is accepted, and the version must equal
        // kRecordingVersion exactly.
        if (!version_) {
            int version = 0;
            if (key != "nvc-recording" || !ParseNumber(NextWord(rest), version))
                return Fail("not a panel recording (it starts with \"nvc-recording VERSION\")");
            if (version != kRecordingVersion)
                return Fail("recording version " + std::to_string(version) +
                            " is not supported (this program reads version " +
                            std::to_string(kRecordingVersion) + ")");
            version_ = version;
            return NoMore(rest);
        }
        if (key == "usb") return Usb(rest);
        if (key == "device" || key == "configuration") return Descriptor(key, rest);
        if (key == "transfer") return Transfer(rest);
        if (key == "unplug") return Unplug(rest);
        if (key == "end") return End(rest);
        return Fail("unknown line \"" + std::string(key.substr(0, 20)) + "\"");
    }

    std::variant<Recording, RecordingError> Finish() {
        number_ = 0;
        if (!version_) return RecordingError{0, "empty file: not a panel recording"};
        if (!ended_) return RecordingError{0, "truncated: the end line is missing"};
        return std::move(recording_);
    }

    const RecordingError& error() const { return error_; }

  private:
    bool Fail(std::string message) {
        // number_ is set by Line, so handlers report errors without passing the line number.
        error_ = {number_, std::move(message)};
        return false;
    }

    bool NoMore(std::string_view rest) {
        // True when only blanks remain; otherwise Fail records the error and gives false.
        return NextWord(rest).empty() || Fail("unexpected text after the line's fields");
    }

    // A time field: never before the previous one, never beyond a day.
    bool Time(std::string_view& rest, std::uint64_t& us) {
        const std::string_view word = NextWord(rest);
        if (!ParseNumber(word, us))
            return Fail("bad time \"" + std::string(word.substr(0, 20)) + "\"");
        // lastUs_ is shared by transfer and unplug lines, so an unplug cannot come before the last
        // transfer; equal times are accepted.
        if (us > kLongestRecordingUs) return Fail("time beyond 24 hours");
        if (us < lastUs_) return Fail("time goes back");
        lastUs_ = us;
        return true;
    }

    bool Bytes(std::string_view rest, std::size_t most, std::vector<std::uint8_t>& out) {
        for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
            std::uint8_t b = 0;
            // Exactly two hex digits per byte, so "5" or "005" is refused; the count is checked
            // before storing, so at most `most` bytes are kept.
            if (word.size() != 2 || !ParseNumber(word, b, 16))
                return Fail("not a hex byte \"" + std::string(word.substr(0, 20)) + "\"");
            if (out.size() == most) return Fail("more than " + std::to_string(most) + " bytes");
            out.push_back(b);
        }
        return true;
    }

    bool Usb(std::string_view rest) {
        const std::string_view word = NextWord(rest);
        // Four hex digits, a colon, four hex digits, kept as vendor then product for the device
        // line's check.
        if (word.size() != 9 || word[4] != ':' || !ParseNumber(word.substr(0, 4), usb_[0], 16) ||
            !ParseNumber(word.substr(5), usb_[1], 16))
            return Fail("usb takes VVVV:PPPP");
        hasUsb_ = true;
        return NoMore(rest);
    }

    bool Descriptor(std::string_view key, std::string_view rest) {
        // Once a transfer has been read, no descriptor line is accepted.
        if (!recording_.transfers.empty()) return Fail("descriptors come before the transfers");
        const bool device = key == "device";
        auto& out = device ? recording_.deviceDescriptor : recording_.configurationDescriptor;
        if (!out.empty()) return Fail(std::string(key) + " given twice");
        // The device line is capped at 18 bytes while reading, then must be exactly 18 with 01 at
        // offset 1.
        if (!Bytes(rest, device ? kDeviceDescriptorLength : kLargestConfiguration, out))
            return false;
        if (device && (out.size() != kDeviceDescriptorLength || out[1] != 1))
            return Fail("a device descriptor has 18 bytes and type 01");
        // At least 9 bytes, 02 at offset 1, and offsets 2 and 3 a little-endian total equal to the
        // byte count: 19 00 there requires 25 bytes in all.
        if (!device && (out.size() < 9 || out[1] != 2 ||
                        static_cast<std::size_t>(out[2] | out[3] << 8) != out.size()))
            return Fail("a configuration descriptor has type 02 and its total length in bytes");
        // Safe to index offsets 8 to 11 here, since the 18-byte size was just checked.
        if (device && hasUsb_ &&
            (recording_.VendorId() != usb_[0] || recording_.ProductId() != usb_[1]))
            return Fail("the device descriptor's ids differ from the usb line");
        return true;
    }

    bool Transfer(std::string_view rest) {
        if (recording_.deviceDescriptor.empty() || recording_.configurationDescriptor.empty())
            return Fail("a transfer before the device and configuration descriptors");
        if (recording_.unplugUs) return Fail("a transfer after the unplug");
        RecordedTransfer t;
        // The time is checked, and lastUs_ updated, before the bytes are read.
        if (!Time(rest, t.atUs) || !Bytes(rest, kLargestRecordedTransfer, t.bytes)) return false;
        // Bytes accepts an empty list, so a transfer with no bytes is refused here.
        if (t.bytes.empty()) return Fail("a transfer without bytes");
        recording_.transfers.push_back(std::move(t));
        return true;
    }

    bool Unplug(std::string_view rest) {
        if (recording_.unplugUs) return Fail("unplug given twice");
        std::uint64_t us = 0;
        if (!Time(rest, us)) return false;
        recording_.unplugUs = us;
        return NoMore(rest);
    }

    bool End(std::string_view rest) {
        std::size_t count = 0;
        // A missing count gives an empty word, which ParseNumber refuses.
        if (!ParseNumber(NextWord(rest), count)) return Fail("end takes the number of transfers");
        if (count != recording_.transfers.size())
            return Fail("truncated: " + std::to_string(recording_.transfers.size()) + " of " +
                        std::to_string(count) + " transfers");
        // Checked again here because a file with no transfer lines never reaches Transfer's check.
        if (recording_.deviceDescriptor.empty() || recording_.configurationDescriptor.empty())
            return Fail("the device or configuration descriptor is missing");
        ended_ = true;
        return NoMore(rest);
    }

    std::size_t number_ = 0;
    std::optional<int> version_;
    std::uint16_t usb_[2] = {0, 0};
    bool hasUsb_ = false;
    bool ended_ = false;
    std::uint64_t lastUs_ = 0;
    Recording recording_;
    RecordingError error_;
};

}  // namespace

std::uint16_t Recording::VendorId() const {
    // Little-endian vendor id at offsets 8 and 9 of the device descriptor; the parser calls it
    // only after the 18-byte check.
    return static_cast<std::uint16_t>(deviceDescriptor[8] | deviceDescriptor[9] << 8);
}

std::uint16_t Recording::ProductId() const {
    return static_cast<std::uint16_t>(deviceDescriptor[10] | deviceDescriptor[11] << 8);
}

std::string RecordingError::Text() const {
    return line == 0 ? message : "line " + std::to_string(line) + ": " + message;
}

std::string FormatRecordingHeader(std::span<const std::uint8_t> deviceDescriptor,
                                  std::span<const std::uint8_t> configurationDescriptor) {
    std::string out = "nvc-recording " + std::to_string(kRecordingVersion) + "\n";
    if (deviceDescriptor.size() == kDeviceDescriptorLength) {
        char ids[32];
        // Each little-endian id pair is written high byte first, giving the VVVV:PPPP order the
        // usb line is parsed in.
        std::snprintf(ids, sizeof ids, "usb %02x%02x:%02x%02x\n", deviceDescriptor[9],
                      deviceDescriptor[8], deviceDescriptor[11], deviceDescriptor[10]);
        out += ids;
    }
    return out + "device" + HexBytes(deviceDescriptor) + "\nconfiguration" +
           HexBytes(configurationDescriptor) + "\n";
}

std::string FormatTransfer(std::uint64_t atUs, std::span<const std::uint8_t> bytes) {
    return "transfer " + std::to_string(atUs) + HexBytes(bytes) + "\n";
}

std::string FormatUnplug(std::uint64_t atUs) {
    return "unplug " + std::to_string(atUs) + "\n";
}

std::string FormatEnd(std::size_t transfers) {
    return "end " + std::to_string(transfers) + "\n";
}

std::variant<Recording, RecordingError> ParseRecording(std::string_view text) {
    Parser parser;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // A last line without a newline is still parsed, and a trailing newline adds no empty line
        // because the loop stops on empty text.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // A carriage return before the newline is dropped, so files with CRLF endings parse the
        // same.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!parser.Line(lineNumber, line)) return parser.error();
    }
    return parser.Finish();
}

std::variant<Recording, RecordingError> ReadRecordingFile(const std::string& path) {
    auto text = ReadTextFile(path, kLargestRecordingBytes, "panel recording");
    // File errors already name the path; parse errors get the path and line number put in front.
    if (auto* bad = std::get_if<TextFileError>(&text)) return RecordingError{0, bad->message};
    auto parsed = ParseRecording(std::get<std::string>(text));
    if (auto* bad = std::get_if<RecordingError>(&parsed))
        return RecordingError{0, path + ": " + bad->Text()};
    return parsed;
}

}  // namespace nvc::sim
