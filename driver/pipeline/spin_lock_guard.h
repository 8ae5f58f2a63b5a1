// Holds a kernel spin lock for a scope (raising to DISPATCH_LEVEL, as KeAcquireSpinLock does).
#pragma once

#include "platform/kernel/sync.h"

namespace nvc {

class SpinLockGuard {
  public:
    explicit SpinLockGuard(kernel::KSPIN_LOCK& lock) : lock_(lock) {
        kernel::KeAcquireSpinLock(&lock_, &irql_);
    }
    ~SpinLockGuard() { kernel::KeReleaseSpinLock(&lock_, irql_); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

  private:
    kernel::KSPIN_LOCK& lock_;
    kernel::KIRQL irql_ = kernel::PASSIVE_LEVEL;
};

}  // namespace nvc
