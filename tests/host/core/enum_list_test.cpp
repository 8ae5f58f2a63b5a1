/*
 * Tests that EnumList writes instance paths to the store's ENUM key, and that when writes fail (a
 * zero file-size limit) it logs once and retries through the injected RetryTimer. ManualRetryTimer
 * records each delay it is asked for and runs the pending retry only when a test calls Fire, so a
 * test steps the retry loop by hand. The fixture reads the list back through its own store handle
 * to check what was really written. It also collects every log line through Logger.
 */
#include "host/core/enum_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/registry_names.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/registry_fixture.h"

namespace nvc::host {
namespace {

using namespace std::chrono_literals;

// Retries run when the test says so.
class ManualRetryTimer : public EnumList::RetryTimer {
  public:
    // Expects no retry to be pending, so the list must cancel a pending retry or let it run before
    // it starts another; each requested delay is kept in order.
    void Start(std::chrono::milliseconds delay, std::function<void()> retry) override {
        EXPECT_FALSE(retry_) << "a second retry started while one was pending";
        delays.push_back(delay);
        retry_ = std::move(retry);
    }
    // Dropping the callback is all a cancel does; Pending then reports false.
    void Cancel() override { retry_ = nullptr; }

    bool Pending() const { return static_cast<bool>(retry_); }
    void Fire() {
        ASSERT_TRUE(retry_);
        // The callback is moved out and cleared before it runs, so a retry that fails can Start
        // the next one without tripping the check in Start.
        auto retry = std::move(retry_);
        retry_ = nullptr;
        retry();
    }

    std::vector<std::chrono::milliseconds> delays;

  private:
    std::function<void()> retry_;
};

class EnumListTest : public registry::testing::StoreFolder {
  protected:
    void SetUp() override {
        StoreFolder::SetUp();
        store = OpenStore();
    }

    // The instance paths the list names, as the utility reads them.
    std::vector<std::string> Listed() {
        registry::Key key;
        const std::string path = std::string(kServiceKeyPath) + std::string(kEnumSubkey);
        // Returns marker strings rather than failing, so the caller's comparison shows which part
        // of the list is missing.
        if (store->OpenKey(store->Root(registry::Hive::LocalMachine), path, key) != ERROR_SUCCESS)
            return {"(no list)"};
        registry::Value count;
        if (store->QueryValue(key, kEnumCountValue, count) != ERROR_SUCCESS) return {"(no count)"};
        std::vector<std::string> paths;
        // The count is taken from the first byte of the count value, and the entries are the
        // values named "0", "1" and so on.
        for (std::uint8_t i = 0; i < count.data.at(0); ++i) {
            registry::Value value;
            store->QueryValue(key, std::to_string(i), value);
            // The last byte of each value is dropped as the string's terminator.
            paths.emplace_back(value.data.begin(), value.data.end() - 1);
        }
        return paths;
    }

    EnumList::Log Logger() {
        return [this](const std::string& line) { log.push_back(line); };
    }

    std::unique_ptr<registry::Store> store;
    ManualRetryTimer timer;
    std::vector<std::string> log;
};

using Paths = std::vector<std::string>;

TEST_F(EnumListTest, AListThatCannotBeWrittenIsRetriedOnAPauseThatGrowsToItsBound) {
    EnumList list(*store, timer, Logger());
    list.Write({"USB#a", "USB#b"});
    ASSERT_EQ(Listed(), (Paths{"USB#a", "USB#b"}));
    {
        const nvc::testing::FileSizeLimit full(0);  // every write fails, as on a full disk
        list.Write({"USB#a"});
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("the panel list (ENUM) could not be written"), std::string::npos)
            << log[0];
        // Each of eight fires fails again and starts the next retry; with the first failure's
        // delay that makes nine delays.
        for (int i = 0; i < 8; ++i) timer.Fire();
        list.Write({});  // a change tries at once, and puts off no retry
        EXPECT_TRUE(timer.Pending());
    }
    // The pause doubles from 1 s until it reaches 64 s, then stays there: 1, 2, 4, 8, 16, 32, 64,
    // 64, 64.
    EXPECT_EQ(timer.delays,
              (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 32s, 64s, 64s, 64s}));
    EXPECT_EQ(log.size(), 1u) << "one line for a run of failures";
    // While writes fail, the store keeps the last list that was written.
    EXPECT_EQ(Listed(), (Paths{"USB#a", "USB#b"}));

    // The limit ended with its scope, so the pending retry writes the latest list, the empty one.
    timer.Fire();  // room again
    EXPECT_EQ(Listed(), Paths{});
    EXPECT_FALSE(timer.Pending()) << "nothing left to retry: the host sleeps";
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "the panel list (ENUM) is written again");
}

TEST_F(EnumListTest, AChangeWrittenAfterAFailureEndsTheRetryAndTheNextFailureStartsAfresh) {
    EnumList list(*store, timer, Logger());
    for (int round = 0; round < 2; ++round) {
        {
            const nvc::testing::FileSizeLimit full(0);
            list.Write({"USB#gone"});
            // The first fire fails again and starts the 2 s retry, so each round adds 1 s then 2
            // s.
            timer.Fire();
            EXPECT_TRUE(timer.Pending());
        }
        list.Write({"USB#" + std::to_string(round)});
        EXPECT_EQ(Listed(), Paths{"USB#" + std::to_string(round)});
        // A successful write cancels the pending retry, so the next failure starts again from 1 s.
        EXPECT_FALSE(timer.Pending());
    }
    EXPECT_EQ(timer.delays, (std::vector<std::chrono::milliseconds>{1s, 2s, 1s, 2s}));
}

TEST_F(EnumListTest, ATakenListIsEmptiedAtStartAndAListLeftUnwrittenIsReportedAtTheEnd) {
    // A temporary list writes an entry and is destroyed, leaving the entry behind as a killed host
    // would.
    EnumList(*store, timer, Logger()).Write({"USB#left-by-a-killed-host"});
    {
        EnumList list(*store, timer, Logger());
        EXPECT_EQ(Listed(), Paths{});
        const nvc::testing::FileSizeLimit full(0);
        // This failure gives the first log line; the second comes when the list is destroyed with
        // this write still unwritten.
        list.Write({"USB#x"});
    }
    EXPECT_FALSE(timer.Pending()) << "the retry outlived the list";
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("still names what it named before"), std::string::npos) << log[1];
}

}  // namespace
}  // namespace nvc::host
