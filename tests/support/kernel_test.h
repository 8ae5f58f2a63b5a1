// A GoogleTest fixture for code that runs on the kernel runtime: checking mode on, every
// violation fails the test with its check name and message, and the runtime's clock is manual
// (`clock.Advance(ms)` runs due DPCs). Use ViolationCapture inside a test that provokes a
// violation on purpose.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/kernel/checking.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/timer.h"
#include "platform/registry/registry_store.h"

namespace nvc::kernel::testing {

// Makes violations fail the current test for its lifetime (for fixtures of other kinds).
class FailOnViolation {
  public:
    FailOnViolation();
    ~FailOnViolation();
    FailOnViolation(const FailOnViolation&) = delete;
    FailOnViolation& operator=(const FailOnViolation&) = delete;

  private:
    bool wasEnabled_;
    ViolationHandler previous_;
};

// A registry store in a fresh temporary folder named after the running test, installed as the
// kernel's store for its lifetime; the folder is removed afterwards.
class TemporaryRegistry {
  public:
    TemporaryRegistry();
    ~TemporaryRegistry();
    TemporaryRegistry(const TemporaryRegistry&) = delete;
    TemporaryRegistry& operator=(const TemporaryRegistry&) = delete;

    registry::Store& Store() { return *store_; }

  private:
    std::filesystem::path dir_;
    std::unique_ptr<registry::Store> store_;
    registry::Store* previous_ = nullptr;
};

class KernelTest : public ::testing::Test {
  protected:
    FailOnViolation failOnViolation;
    ManualClock clock;
};

}  // namespace nvc::kernel::testing
