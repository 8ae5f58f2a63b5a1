/*
 * Test guard that turns each kernel-check violation into a GoogleTest failure while it is alive.
 */
#include "platform/kernel/testing/kernel_test.h"

namespace nvc::kernel::testing {

FailOnViolation::FailOnViolation() : wasEnabled_(CheckingEnabled()) {
    SetCheckingEnabled(true);
    previous_ = SetViolationHandler([](const Violation& violation) {
        ADD_FAILURE() << "kernel check " << violation.check << " failed: " << violation.message;
    });
}

// Undoes the constructor in reverse order: handler first, then the checking flag.
FailOnViolation::~FailOnViolation() {
    SetViolationHandler(std::move(previous_));
    SetCheckingEnabled(wasEnabled_);
}

}  // namespace nvc::kernel::testing
