// The controller's outgoing byte stream on the interrupt pipe. Frames are packed back to back,
// so one packet may end one frame and start the next. A command response goes out in packets
// of its own: the host recognises it by the first byte of a packet and takes the whole packet
// as the response. The stream is a bounded FIFO, like the controller's buffer: a frame that
// does not fit is dropped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace nvc::sim {

class InterruptStream {
  public:
    explicit InterruptStream(std::size_t capacity) : capacity_(capacity) {}

    // False when the frame was dropped for lack of room.
    bool Append(std::span<const std::uint8_t> frame);
    bool AppendAlone(std::span<const std::uint8_t> frame);

    // Moves the next packet (at most out.size() bytes) into out; 0 when nothing is waiting.
    std::size_t Take(std::span<std::uint8_t> out);

    std::size_t Size() const { return bytes_.size(); }
    void Clear();

  private:
    bool Fits(std::size_t n) const { return n <= capacity_ - bytes_.size(); }
    void MarkBoundary();

    std::size_t capacity_;
    std::deque<std::uint8_t> bytes_;
    std::uint64_t taken_ = 0;               // stream offset of bytes_.front()
    std::deque<std::uint64_t> boundaries_;  // stream offsets a packet must not cross
};

}  // namespace nvc::sim
