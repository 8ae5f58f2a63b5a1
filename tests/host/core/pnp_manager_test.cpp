#include "host/core/pnp_manager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/testing/kernel_test.h"

namespace nvc::host {
namespace {

class NoOutput : public output::PointerOutput {
  public:
    bool Deliver(const output::PointerRecord&) override { return true; }
};

// Every write to a file fails as on a full disk while this lives (the size limit is per
// process, and the kernel applies it to root as well).
class FullDisk {
  public:
    FullDisk() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);  // a failed write instead of a signal
        rlimit none = saved_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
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
        PnpManager pnp(nullptr, registry.Store(), mouse, Logger());
        EXPECT_TRUE(log.empty());
    }
    std::optional<PnpManager> pnp;
    {
        FullDisk full;
        pnp.emplace(nullptr, registry.Store(), mouse, Logger());  // the list is written at start
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("the panel list (ENUM) could not be written"), std::string::npos)
        << log[0];
    pnp.reset();  // the next write goes through again
    EXPECT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace nvc::host
