/*
 * Queues frame bytes for reads of the interrupt pipe, where one read may join several frames
 * unless a boundary stops it. Boundaries are absolute byte offsets, counted with taken_, so they
 * stay valid as Take and Clear remove bytes from the front; AppendAlone sets one on each side of
 * its frame so no read mixes it with its neighbours.
 */
#include "sim/interrupt_stream.h"

#include <algorithm>

namespace nvc::sim {

bool InterruptStream::Append(std::span<const std::uint8_t> frame) {
    if (!Fits(frame.size())) return false;
    bytes_.insert(bytes_.end(), frame.begin(), frame.end());
    return true;
}

bool InterruptStream::AppendAlone(std::span<const std::uint8_t> frame) {
    if (!Fits(frame.size())) return false;
    MarkBoundary();
    bytes_.insert(bytes_.end(), frame.begin(), frame.end());
    MarkBoundary();
    return true;
}

void InterruptStream::MarkBoundary() {
    std::uint64_t end = taken_ + bytes_.size();
    if (boundaries_.empty() || boundaries_.back() != end) boundaries_.push_back(end);
}

std::size_t InterruptStream::Take(std::span<std::uint8_t> out) {
    while (!boundaries_.empty() && boundaries_.front() <= taken_) boundaries_.pop_front();
    std::size_t n = std::min(out.size(), bytes_.size());
    if (!boundaries_.empty())
        n = std::min<std::size_t>(n, static_cast<std::size_t>(boundaries_.front() - taken_));
    std::copy_n(bytes_.begin(), n, out.begin());
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    taken_ += n;
    return n;
}

void InterruptStream::Clear() {
    taken_ += bytes_.size();
    bytes_.clear();
    boundaries_.clear();
}

}  // namespace nvc::sim
