// A recording of what a panel sent: its USB descriptors, then every interrupt transfer with its
// bytes and the time it completed, and whether the panel was unplugged at the end. It is kept
// as text so that it can travel with a bug report and be read by eye:
//
//   nvc-recording 1
//   usb 2e5a:7701
//   device 12 01 10 01 00 00 00 08 5a 2e 01 77 00 01 00 00 00 01
//   configuration 09 02 19 00 01 01 00 80 32 09 04 00 00 01 ff 00 00 00 07 05 81 03 08 00 0a
//   transfer 10000 80 53 01 12 02
//   unplug 250000
//   end 1
//
// Times are microseconds since the recording started and never go back; bytes are hexadecimal.
// "end" counts the transfers, so a file cut short is told from a quiet panel. Lines starting
// with '#' are comments. Anything else is refused with the line number and the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvc::sim {

inline constexpr int kRecordingVersion = 1;
// Larger than any interrupt packet a full-speed device may send.
inline constexpr std::size_t kLargestRecordedTransfer = 64;
inline constexpr std::uint64_t kLongestRecordingUs = 24ull * 3600 * 1'000'000;
inline constexpr std::size_t kLargestRecordingBytes = 64u << 20;

struct RecordedTransfer {
    std::uint64_t atUs = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const RecordedTransfer&, const RecordedTransfer&) = default;
};

struct Recording {
    std::vector<std::uint8_t> deviceDescriptor;
    std::vector<std::uint8_t> configurationDescriptor;
    std::vector<RecordedTransfer> transfers;
    std::optional<std::uint64_t> unplugUs;

    std::uint16_t VendorId() const;
    std::uint16_t ProductId() const;
};

struct RecordingError {
    std::size_t line = 0;  // 0: the file as a whole
    std::string message;
    std::string Text() const;
};

// The lines of a recording, in the order they appear in the file.
std::string FormatRecordingHeader(std::span<const std::uint8_t> deviceDescriptor,
                                  std::span<const std::uint8_t> configurationDescriptor);
std::string FormatTransfer(std::uint64_t atUs, std::span<const std::uint8_t> bytes);
std::string FormatUnplug(std::uint64_t atUs);
std::string FormatEnd(std::size_t transfers);

std::variant<Recording, RecordingError> ParseRecording(std::string_view text);
std::variant<Recording, RecordingError> ReadRecordingFile(const std::string& path);

}  // namespace nvc::sim
