// Hands the latest of a series of values from a writer to a reader without a lock on the
// reader's side: three slots, one being filled by the writer, one being read by the reader and
// one in between that both exchange theirs with. The reader sees each value whole, and a value
// it holds is never refilled under it.
//
// Writers must be serialized by the caller; one thread reads at a time (a later reader must
// follow the earlier one, as a restarted thread does).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace nvc {

template <class T>
class LatestValue {
  public:
    // Writer: fills the writer's slot with fill(T&) and hands it to the reader.
    template <class Fill>
    void Publish(Fill&& fill) {
        fill(slots_[writing_]);
        writing_ = middle_.exchange(writing_ | kFresh, std::memory_order_acq_rel) & kSlot;
    }

    // Reader: the latest published value (or the initial one), the reader's until its next call.
    T& Latest() {
        if (middle_.load(std::memory_order_acquire) & kFresh)
            reading_ = middle_.exchange(reading_, std::memory_order_acq_rel) & kSlot;
        return slots_[reading_];
    }

  private:
    static constexpr std::uint8_t kSlot = 3, kFresh = 4;

    std::array<T, 3> slots_{};
    std::uint8_t writing_ = 0;
    std::uint8_t reading_ = 1;
    std::atomic<std::uint8_t> middle_{2};
};

}  // namespace nvc
