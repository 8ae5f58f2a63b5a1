// Completes a request with its status and information, without a priority boost, and returns
// the status, so a dispatch routine can end with `return CompleteRequest(irp, status);`.
#pragma once

#include "platform/kernel/io.h"

namespace nvc {

inline kernel::NTSTATUS CompleteRequest(kernel::PIRP irp, kernel::NTSTATUS status,
                                        kernel::ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    kernel::IoCompleteRequest(irp, kernel::IO_NO_INCREMENT);
    return status;
}

}  // namespace nvc
