/*
 * Keeps the frames queued for the utility. PushFrame copies a frame into one pool allocation and
 * appends it, PopFrame hands out the oldest, and ClearFrames empties the list. The list, Count,
 * Dropped and the reader flag change only under Lock, while allocating, copying and freeing happen
 * outside it.
 */
#include "driver/pipeline/utility_frame_queue.h"

#include <cstring>

#include "driver/pipeline/spin_lock_guard.h"

namespace nvc {

using namespace kernel;

namespace {

// The caller holds Lock; Count falls here and rises with each insert, so it matches the list
// length.
FrameRecord* PopLocked(UtilityFrameQueue& q) {
    if (IsListEmpty(&q.Head)) return nullptr;
    --q.Count;
    return CONTAINING_RECORD(RemoveHeadList(&q.Head), FrameRecord, Link);
}

}  // namespace

void InitializeFrameQueue(UtilityFrameQueue& q) {
    InitializeListHead(&q.Head);
    KeInitializeSpinLock(&q.Lock);
    q.ReaderAttached = 0;
    q.Count = 0;
    q.Dropped = 0;
}

bool PushFrame(UtilityFrameQueue& q, Bytes frame) {
    auto* record = static_cast<FrameRecord*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(FrameRecord) + frame.size(), kDriverTag));
    if (record == nullptr) return false;
    record->Length = static_cast<std::uint32_t>(frame.size());
    if (!frame.empty()) std::memcpy(record->Bytes(), frame.data(), frame.size());

    // Without a reader the new record itself is dropped; at capacity the oldest one is. Either way
    // it is freed only after the lock is released.
    FrameRecord* dropped = nullptr;
    {
        SpinLockGuard lock(q.Lock);
        if (q.ReaderAttached == 0) {
            dropped = record;
            record = nullptr;
        } else {
            // With 256 frames queued, the oldest is removed and counted, and the new frame brings
            // the count back to 256.
            if (q.Count == kUtilityQueueCapacity) {
                dropped = PopLocked(q);
                ++q.Dropped;
            }
            InsertTailList(&q.Head, &record->Link);
            ++q.Count;
        }
    }
    if (dropped != nullptr) FreeFrameRecord(dropped);
    // record is cleared only when it was dropped, so true means the frame was queued.
    return record != nullptr;
}

FrameRecord* PopFrame(UtilityFrameQueue& q) {
    SpinLockGuard lock(q.Lock);
    return PopLocked(q);
}

void FreeFrameRecord(FrameRecord* record) {
    ExFreePoolWithTag(record, kDriverTag);
}

void ClearFrames(UtilityFrameQueue& q) {
    LIST_ENTRY taken;
    InitializeListHead(&taken);
    {
        SpinLockGuard lock(q.Lock);
        while (FrameRecord* r = PopLocked(q)) InsertTailList(&taken, &r->Link);
    }
    while (!IsListEmpty(&taken))
        FreeFrameRecord(CONTAINING_RECORD(RemoveHeadList(&taken), FrameRecord, Link));
}

LONG SetReaderAttached(UtilityFrameQueue& q, LONG attached) {
    SpinLockGuard lock(q.Lock);
    const LONG previous = q.ReaderAttached;
    q.ReaderAttached = attached;
    return previous;
}

std::uint32_t QueuedFrameCount(UtilityFrameQueue& q) {
    SpinLockGuard lock(q.Lock);
    return q.Count;
}

std::uint32_t DroppedFrameCount(UtilityFrameQueue& q) {
    SpinLockGuard lock(q.Lock);
    return q.Dropped;
}

}  // namespace nvc
