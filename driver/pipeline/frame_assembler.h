// Turns the panel's interrupt transfers (up to 8 bytes each) into controller frames. A frame
// may span transfers and one transfer may end one frame and start the next; the assembler's
// state carries over between transfers. A byte that cannot start a frame discards the rest of
// its transfer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/frames.h"

namespace nvc {

inline constexpr std::uint16_t kAssemblerWaiting = 0;
inline constexpr std::uint16_t kAssemblerCollecting = 3;

struct FrameAssembler {
    std::uint16_t state = kAssemblerWaiting;  // any value but 0 and 3 resets to 0
    std::uint32_t expected = 0;               // length of the frame being collected
    std::uint16_t count = 0;                  // bytes collected so far
    std::array<std::uint8_t, kLongestFrameLength> buffer{};
};

// Length of the frame that `first` starts, or none. A command response (first byte equal to
// the last command byte) runs to the end of the transfer it starts in: `remaining` counts the
// transfer's bytes from `first` on. It never exceeds the assembler's buffer.
constexpr std::optional<std::uint32_t> FrameStartLength(std::uint8_t first,
                                                        std::uint8_t lastCommandByte,
                                                        std::size_t remaining) {
    if (IsTouchStatus(first)) return kTouchReportLength;  // first: nearly every frame
    if (first == kFrame33) return kFrame33Length;
    if (first == kInformationFrameByte) return kInformationFrameLength;
    if (first == lastCommandByte)
        return static_cast<std::uint32_t>(remaining < kLongestFrameLength ? remaining
                                                                          : kLongestFrameLength);
    return std::nullopt;
}

// Feeds one transfer byte by byte; calls onFrame(Bytes) for every frame it completes, in
// order.
template <typename OnFrame>
[[gnu::noinline]] void AssembleEachByte(FrameAssembler& a, Bytes transfer,
                                        std::uint8_t lastCommandByte, OnFrame& onFrame) {
    for (std::size_t i = 0; i < transfer.size(); ++i) {
        const std::uint8_t byte = transfer[i];
        if (a.state != kAssemblerCollecting) {
            a.state = kAssemblerWaiting;
            a.count = 0;
            const auto length = FrameStartLength(byte, lastCommandByte, transfer.size() - i);
            if (!length) return;
            a.expected = *length;
            if (a.expected <= transfer.size() - i) {
                // The whole frame is in this transfer: handed on where it lies, as it would
                // have been collected byte by byte.
                onFrame(transfer.subspan(i, a.expected));
                i += a.expected - 1;
                continue;
            }
            a.buffer[0] = byte;
            a.count = 1;
            a.state = kAssemblerCollecting;
        } else {
            a.buffer[a.count++] = byte;
        }
        if (a.count == a.expected) {
            a.state = kAssemblerWaiting;
            onFrame(Bytes(a.buffer.data(), a.expected));
        }
    }
}

// Feeds one transfer; calls onFrame(Bytes) for every frame it completes, in order.
template <typename OnFrame>
void AssembleBytes(FrameAssembler& a, Bytes transfer, std::uint8_t lastCommandByte,
                   OnFrame&& onFrame) {
    // Nearly every transfer is one whole touch report: handed on as AssembleEachByte would,
    // without its loop.
    if (a.state != kAssemblerCollecting && transfer.size() == kTouchReportLength &&
        IsTouchStatus(transfer[0])) {
        a.state = kAssemblerWaiting;
        a.count = 0;
        a.expected = kTouchReportLength;
        onFrame(transfer);
        return;
    }
    AssembleEachByte(a, transfer, lastCommandByte, onFrame);
}

}  // namespace nvc
