// The runtime's checking mode, in the spirit of a driver verifier. While it is on (the
// default), the runtime checks the rules a driver must keep and reports each broken rule as a
// named violation:
//
//   IRP_COMPLETED_TWICE             an IRP completed again after it reached its owner
//   IRP_COMPLETED_WITH_CANCEL_ROUTINE  completed while a cancel routine was still set
//   IRP_COMPLETED_WITH_PENDING      completed with STATUS_PENDING as its status
//   IRP_STACK_OVERFLOW              passed down with no stack location left
//   IRP_FREED_WHILE_IN_USE          freed or reused while a driver still held it
//   IRP_USED_AFTER_FREE             sent, completed or cancelled after IoFreeIrp
//   IRP_PENDING_ON_DELETED_DEVICE   a device deleted while it held an uncompleted IRP
//   DEVICE_LEFT_AT_UNLOAD           a driver object destroyed while it still has devices
//   CANCEL_SPIN_LOCK_NOT_RELEASED   a cancel routine returned holding the cancel spin lock
//   POOL_LEAK                       pool left under the driver's tag at unload (tag, sizes)
//   BAD_POOL_FREE                   free of memory that is not an allocation, or tag mismatch
//   PAGED_POOL_AT_DISPATCH          paged pool allocated above APC_LEVEL
//   WAIT_AT_DISPATCH                a wait or delay with a timeout at DISPATCH_LEVEL
//   SPIN_LOCK_IRQL                  a spin lock acquired above DISPATCH_LEVEL or released at
//                                   another IRQL than the one its acquire raised to
//   SPIN_LOCK_NOT_OWNER             a spin lock released by a thread that does not hold it
//   SPIN_LOCK_RECURSION             a spin lock acquired again by the thread holding it
//   IRQL_NOT_RAISED / IRQL_NOT_LOWERED  KeRaiseIrql to a lower or KeLowerIrql to a higher level
//   IRQL_LEAKED                     a DPC or system thread returned at another IRQL
//   TIMER_ON_DELETED_DEVICE         a device (or pool block) freed with a timer in it still set
//   REMOVE_LOCK_TAG                 a remove lock released with a tag that holds none
//
// A violation goes to the violation handler. The default handler prints the check and its
// message and aborts, as a bug check would; tests install their own (see
// platform/kernel/testing) to fail the test, or capture violations to assert them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nvc::kernel {

struct Violation {
    std::string check;    // the name, e.g. "POOL_LEAK"
    std::string message;  // what was found, with the objects concerned
};

using ViolationHandler = std::function<void(const Violation&)>;

void SetCheckingEnabled(bool enabled);
bool CheckingEnabled();

// Installs `handler` (an empty one restores the default) and returns the previous one.
ViolationHandler SetViolationHandler(ViolationHandler handler);

// Reports a broken rule when checking is on. Components built on the runtime (the host's
// mouse class, for one) report their own rules through it too.
void ReportViolation(std::string_view check, std::string message);

// Collects violations instead of passing them on, for tests that provoke one on purpose.
// Thread-safe; restores the previous handler when it goes out of scope.
class ViolationCapture {
  public:
    ViolationCapture();
    ~ViolationCapture();
    ViolationCapture(const ViolationCapture&) = delete;
    ViolationCapture& operator=(const ViolationCapture&) = delete;

    std::vector<Violation> Violations() const;
    // How many captured violations carry the check name `check`.
    std::size_t Count(std::string_view check) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    ViolationHandler previous_;
};

}  // namespace nvc::kernel
