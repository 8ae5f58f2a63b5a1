// Requests the host sends on its own behalf (opens and closes, plug-and-play steps, the mouse
// class's connect), issued and awaited on the calling thread.
#pragma once

#include <functional>

#include "platform/kernel/kernel.h"

namespace nvc::host {

struct SyncResult {
    NTSTATUS status;
    kernel::ULONG_PTR information;
};

// Sends a request with one major (and minor) function to the top of `device`'s stack and waits
// for its completion. `fill` sets the parameters of the stack location the target sees;
// `systemBuffer` becomes the request's system buffer. Must run at PASSIVE_LEVEL.
SyncResult CallDriverSync(kernel::PDEVICE_OBJECT device, kernel::UCHAR major, kernel::UCHAR minor,
                          kernel::PFILE_OBJECT file,
                          const std::function<void(kernel::IO_STACK_LOCATION&)>& fill = {},
                          kernel::PVOID systemBuffer = nullptr);

}  // namespace nvc::host
