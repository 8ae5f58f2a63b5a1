// The utility's reads of a panel's frames: the one request held per panel, the frames handed
// to it from the utility's queue, and the selected panel that the utility's requests and the
// reports meant for it go to.
//
// Locking: a device's RequestLock is taken before its queue lock. The held request is taken
// out of its slot, given a frame or put back, all under RequestLock, so a frame that arrives
// while a read is being held is never left waiting, and a request is never dropped.
#pragma once

#include "common/frames.h"
#include "driver/pipeline/touch_device_context.h"
#include "platform/kernel/io.h"

namespace nvc {

// Queues a copy of `frame` for the utility while a reader is attached, and completes a held
// request with the oldest frame.
void QueueFrameForUtility(TouchDeviceContext& d, Bytes frame);
// Hands the oldest queued frame to `request` and completes it; false when the queue is empty
// or the request is being cancelled (it is then left alone).
bool TakeFrame(TouchDeviceContext& d, kernel::PIRP request);
// Completes the held request (if any) with STATUS_CANCELLED and frees every queued frame.
void FlushFrames(TouchDeviceContext& d);

// For the read path, with RequestLock held: whether a request is held now. Unlike
// PendingRequestCount alone, it knows when the held request was cancelled meanwhile (the
// count is then set back to 0), so the next read is not refused as busy.
bool RequestIsHeld(TouchDeviceContext& d);
// For the read path, with RequestLock held: holds `request` in the device's slot and, once
// held, hands it a frame that was queued meanwhile. STATUS_PENDING when held (or handed over);
// any other status is the caller's to complete the request with.
kernel::NTSTATUS HoldRequestForFrame(TouchDeviceContext& d, kernel::PIRP request);

// Takes the selected panel for a control-device request or a frame sent to it. The selection
// is read and the panel's remove lock taken together, so removal cannot delete the panel in
// between, and once removal has begun nothing more reaches it. On success the caller holds the
// remove lock (tag `tag`) and must release it. STATUS_CANCELLED when no panel is selected or
// the selected one is gone (its held request and frames are flushed then, unless its removal
// has begun and does that itself); otherwise the remove lock's refusal.
kernel::NTSTATUS AcquireSelectedDevice(kernel::PVOID tag, TouchDeviceContext** device);

}  // namespace nvc
