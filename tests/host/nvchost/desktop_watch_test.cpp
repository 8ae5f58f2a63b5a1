// The driver host follows the session's desktop that a utility writes to the store, from
// another process (here another connection to the store file).
#include "host/nvchost/desktop_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/registry_names.h"
#include "tests/support/registry_fixture.h"

namespace nvc::host {
namespace {

using namespace std::chrono_literals;

// Two valid layouts that differ, so each change shows in what the watch hands on.
const std::vector<UnitRect> kRightOf{{0, 0, 65535, 65535}, {65535, 0, 147454, 87380}};
const std::vector<UnitRect> kLeftOfAndBelow{
    {-81919, 0, 0, 87380}, {0, 0, 65535, 65535}, {0, 65535, 51199, 116734}};

class DesktopWatchTest : public registry::testing::StoreFolder {
  protected:
    void SetUp() override {
        StoreFolder::SetUp();
        // Two connections to one store file: the watch reads through host_ while utility_ writes,
        // as another process would.
        host_ = OpenStore();
        utility_ = OpenStore();
    }

    // Writes the value as the utility of a session does.
    void Write(std::uint32_t type, const std::vector<std::uint8_t>& bytes) {
        registry::Key key;
        // CreateKey makes sure the service key exists even on the first write.
        ASSERT_EQ(
            utility_->CreateKey(utility_->Root(registry::Hive::LocalMachine), kServiceKeyPath, key),
            ERROR_SUCCESS);
        ASSERT_EQ(utility_->SetValue(key, kDisplayRectsValue, type, bytes), ERROR_SUCCESS);
    }

    std::unique_ptr<DesktopWatch> Start() {
        // The callbacks may run on the watch's own thread, so both take the mutex, and the layout
        // callback wakes Seen.
        return std::make_unique<DesktopWatch>(
            *host_,
            [this](const std::vector<UnitRect>& displays) {
                std::lock_guard lock(mutex_);
                seen_.push_back(displays);
                changed_.notify_all();
            },
            [this](const std::string& line) {
                std::lock_guard lock(mutex_);
                log_.push_back(line);
            });
    }

    // The layouts handed on, once there are `count` of them (within 5 s).
    std::vector<std::vector<UnitRect>> Seen(std::size_t count) {
        std::unique_lock lock(mutex_);
        // On timeout, whatever has arrived is returned, so the caller's check reports how many
        // layouts are missing.
        changed_.wait_for(lock, 5s, [&] { return seen_.size() >= count; });
        return seen_;
    }

    std::unique_ptr<registry::Store> host_;
    std::unique_ptr<registry::Store> utility_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<UnitRect>> seen_;
    std::vector<std::string> log_;
};

TEST_F(DesktopWatchTest, HandsOnTheStoredDesktopAtStart) {
    Write(registry::REG_BINARY, EncodeDisplayRects(kRightOf));
    const auto watch = Start();
    // Locking without waiting checks that the first layout was already handed on during
    // construction.
    std::lock_guard lock(mutex_);  // at once, before the constructor returned
    ASSERT_EQ(seen_.size(), 1U);
    EXPECT_EQ(seen_[0], kRightOf);
}

TEST_F(DesktopWatchTest, NoSessionYetMeansThePrimaryAlone) {
    const auto watch = Start();
    // With no stored value, a single empty layout is handed on.
    EXPECT_EQ(Seen(1), (std::vector<std::vector<UnitRect>>{{}}));
}

TEST_F(DesktopWatchTest, FollowsEveryNewLayoutWrittenByAnotherProcess) {
    const auto watch = Start();
    Write(registry::REG_BINARY, EncodeDisplayRects(kRightOf));
    // The start hands on the empty layout, and the write adds a second.
    ASSERT_EQ(Seen(2).size(), 2U) << "the first change was not seen";
    Write(registry::REG_BINARY, EncodeDisplayRects(kLeftOfAndBelow));
    EXPECT_EQ(Seen(3), (std::vector<std::vector<UnitRect>>{{}, kRightOf, kLeftOfAndBelow}));
}

// Other writes to the store (the panel list, settings) wake the watch but hand nothing on.
TEST_F(DesktopWatchTest, OtherWritesHandNothingOn) {
    Write(registry::REG_BINARY, EncodeDisplayRects(kRightOf));
    const auto watch = Start();
    registry::Key key;
    // A COUNT value under the ENUM subkey, a write to the store other than the layout value.
    ASSERT_EQ(utility_->CreateKey(utility_->Root(registry::Hive::LocalMachine),
                                  std::string(kServiceKeyPath) + "ENUM", key),
              ERROR_SUCCESS);
    ASSERT_EQ(
        utility_->SetValue(key, "COUNT", registry::REG_DWORD, registry::testing::Bytes("abcd")),
        ERROR_SUCCESS);
    Write(registry::REG_BINARY, EncodeDisplayRects(kLeftOfAndBelow));  // a change to wait for
    // Only two layouts: the ENUM write handed nothing on.
    EXPECT_EQ(Seen(2), (std::vector<std::vector<UnitRect>>{kRightOf, kLeftOfAndBelow}));
}

struct BadValue {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> bytes;
};

class DesktopWatchBadValueTest : public DesktopWatchTest,
                                 public testing::WithParamInterface<BadValue> {};

// A value that is not whole rectangles leaves the pointer on the primary, and says so.
TEST_P(DesktopWatchBadValueTest, MeansThePrimaryAloneAndIsLogged) {
    const auto watch = Start();
    Write(registry::REG_BINARY, EncodeDisplayRects(kRightOf));
    ASSERT_EQ(Seen(2).size(), 2U);
    Write(GetParam().type, GetParam().bytes);
    // A bad value hands on an empty layout, the primary alone.
    EXPECT_EQ(Seen(3).back(), std::vector<UnitRect>{});
    std::lock_guard lock(mutex_);
    // Exactly one log line, for the bad value.
    ASSERT_EQ(log_.size(), 1U);
    EXPECT_NE(log_[0].find("not valid"), std::string::npos) << log_[0];
}

std::vector<std::uint8_t> Crossed() {
    // A rectangle whose left edge lies right of its right edge.
    return EncodeDisplayRects(std::vector<UnitRect>{{65535, 0, 0, 65535}});
}

// The bad values are 17 bytes that are not whole rectangles, a rectangle with crossed edges, and a
// well-formed encoding stored with a string type.
INSTANTIATE_TEST_SUITE_P(
    Values, DesktopWatchBadValueTest,
    testing::Values(BadValue{"PartOfARectangle", registry::REG_BINARY,
                             std::vector<std::uint8_t>(17, 0)},
                    BadValue{"CrossedEdges", registry::REG_BINARY, Crossed()},
                    BadValue{"NotBinary", registry::REG_SZ, EncodeDisplayRects(kLeftOfAndBelow)}),
    [](const testing::TestParamInfo<BadValue>& info) { return info.param.name; });

}  // namespace
}  // namespace nvc::host
