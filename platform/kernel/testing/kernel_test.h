// A GoogleTest fixture for code that runs on the kernel runtime: checking mode on, every
// violation fails the test with its check name and message, and the runtime's clock is manual
// (`clock.Advance(ms)` runs due DPCs). Use ViolationCapture inside a test that provokes a
// violation on purpose.
#pragma once

#include <gtest/gtest.h>

#include "platform/kernel/checking.h"
#include "platform/kernel/timer.h"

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

class KernelTest : public ::testing::Test {
  protected:
    FailOnViolation failOnViolation;
    ManualClock clock;
};

}  // namespace nvc::kernel::testing
