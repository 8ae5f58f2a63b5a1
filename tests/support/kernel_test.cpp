/*
 * Implements the kernel test helpers. FailOnViolation turns checking on and routes violations to
 * test failures for its lifetime. TemporaryRegistry opens a store in a folder named after the
 * running test and installs it as the kernel's store. Both destructors restore the previous
 * setting.
 */
#include "tests/support/kernel_test.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace nvc::kernel::testing {

// The earlier checking state is saved before being forced on, so the destructor can put it back.
FailOnViolation::FailOnViolation() : wasEnabled_(CheckingEnabled()) {
    SetCheckingEnabled(true);
    previous_ = SetViolationHandler([](const Violation& violation) {
        ADD_FAILURE() << "kernel check " << violation.check << " failed: " << violation.message;
    });
}

FailOnViolation::~FailOnViolation() {
    // The handler is restored before checking is returned to its earlier state, undoing the
    // constructor in reverse order.
    SetViolationHandler(std::move(previous_));
    SetCheckingEnabled(wasEnabled_);
}

TemporaryRegistry::TemporaryRegistry() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no test info, so a fixed name is used.
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "_" + info->name()
                                       : std::string("outside_a_test");
    // Names of parameterized tests contain '/', which would otherwise create subfolders.
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::filesystem::temp_directory_path() /
           ("nvc_registry_" + std::to_string(::getpid()) + "_" + name);
    // Removes leftovers of an earlier run under the same process id and name.
    std::filesystem::remove_all(dir_);
    registry::Error error = ERROR_SUCCESS;
    std::string message;
    store_ = registry::Store::Open(dir_ / "registry.db", error, message);
    if (!store_) {
        ADD_FAILURE() << "cannot open a temporary registry store: " << message;
        return;
    }
    previous_ = SetRegistryStore(store_.get());
}

TemporaryRegistry::~TemporaryRegistry() {
    // The previous store is reinstalled only when this one was installed.
    if (store_) SetRegistryStore(previous_);
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

}  // namespace nvc::kernel::testing
