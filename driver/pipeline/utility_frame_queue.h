// Frames waiting for the configuration utility: a first-in first-out list of FrameRecords in
// tagged non-paged pool, with its own spin lock. The list is bounded: a utility that attached
// and then stopped reading (hung or killed) must not make frames pile up in non-paged pool, so
// when it is full the oldest frame gives way and is counted.
#pragma once

#include <cstdint>

#include "common/frames.h"
#include "common/registry_names.h"
#include "platform/kernel/ntdef.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/sync.h"

namespace nvc {

inline constexpr kernel::ULONG kDriverTag = kernel::MakePoolTag(kDriverPoolTag);
inline constexpr std::uint32_t kUtilityQueueCapacity = 256;

// One allocation: the header, then Length bytes of the frame.
struct FrameRecord {
    kernel::LIST_ENTRY Link;
    std::uint32_t Length;

    std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

struct UtilityFrameQueue {
    kernel::LIST_ENTRY Head;
    kernel::KSPIN_LOCK Lock;
    // 0 = nobody reads frames; 1 = the utility has read since the last close. Changed and read
    // only under Lock, so a producer never sees a half-made decision.
    kernel::LONG ReaderAttached;
    std::uint32_t Count;
    std::uint32_t Dropped;  // oldest frames given up because the queue was full
};

void InitializeFrameQueue(UtilityFrameQueue& q);

// Appends a copy of `frame` while a reader is attached; false when it was not queued (no
// reader, or no memory). A full queue drops its oldest frame first.
bool PushFrame(UtilityFrameQueue& q, Bytes frame);
// The oldest record, taken off the queue (null when empty). Free it with FreeFrameRecord.
FrameRecord* PopFrame(UtilityFrameQueue& q);
void FreeFrameRecord(FrameRecord* record);
// Frees every queued record.
void ClearFrames(UtilityFrameQueue& q);

// The reader flag; returns the value it had.
kernel::LONG SetReaderAttached(UtilityFrameQueue& q, kernel::LONG attached);
std::uint32_t QueuedFrameCount(UtilityFrameQueue& q);
std::uint32_t DroppedFrameCount(UtilityFrameQueue& q);

}  // namespace nvc
