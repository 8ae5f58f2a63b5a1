/*
 * Tests that PnpManager, which writes the panel list when it is built, reports through its log
 * when that write fails and stays silent when it succeeds. The fixture supplies a temporary
 * registry, an output that discards every record, a MouseClass over that output, and the collected
 * log lines.
 */
#include "host/core/pnp_manager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/kernel_test.h"

namespace nvc::host {
namespace {

class NoOutput : public output::PointerOutput {
  public:
    bool Deliver(const output::PointerRecord&) override { return true; }
};

class PnpManagerTest : public kernel::testing::KernelTest {
  protected:
    kernel::testing::TemporaryRegistry registry;
    NoOutput output;
    MouseClass mouse{output};
    std::vector<std::string> log;
    PnpManager::Log Logger() {
        return [this](const std::string& line) { log.push_back(line); };
    }
};

TEST_F(PnpManagerTest, APanelListThatCannotBeWrittenIsReported) {
    {
        // With writes working, building and destroying a manager logs nothing.
        PnpManager pnp(nullptr, registry.Store(), mouse, Logger());
        EXPECT_TRUE(log.empty());
    }
    // The optional lets the manager be built inside the file-size limit and outlive it.
    std::optional<PnpManager> pnp;
    {
        const nvc::testing::FileSizeLimit full(0);  // every write fails, as on a full disk
        pnp.emplace(nullptr, registry.Store(), mouse, Logger());  // the list is written at start
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("the panel list (ENUM) could not be written"), std::string::npos)
        << log[0];
    // Destroyed after the limit is lifted, the manager adds no second line.
    pnp.reset();  // the next write goes through again
    EXPECT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace nvc::host
