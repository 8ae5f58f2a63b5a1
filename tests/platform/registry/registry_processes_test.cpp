// Several processes on one store file: no write is lost and no reader sees half a write.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/registry/registry_store.h"
#include "tests/support/registry_fixture.h"

namespace nvc::registry {
namespace {

constexpr int kWrites = 150;
constexpr std::string_view kKeyPath = "SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb\\Default";

std::vector<std::uint8_t> Dword(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

class ProcessesTest : public testing::StoreFolder {
  protected:
    // Runs `body` in a child process with its own store connection; the child's exit code is
    // the number of failures it saw (0 = all good).
    pid_t Spawn(const std::function<int(Store&)>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            Error error = ERROR_SUCCESS;
            std::string message;
            auto store = Store::Open(file_, error, message);
            if (!store) std::fprintf(stderr, "child: %s\n", message.c_str());
            ::_exit(store ? std::min(body(*store), 100) : 101);
        }
        return pid;
    }

    static int Wait(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
};

TEST_F(ProcessesTest, TwoWritersOnTheSameKeysLoseNothingAndReadersSeeWholeWrites) {
    // Writers race to create the same key path, then each writes its own values and, in one
    // transaction each time, the pair "A"/"B" to equal numbers. The reader must never find
    // the pair unequal.
    auto writer = [](std::uint32_t id) {
        return [id](Store& store) {
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                Key key;
                const std::uint32_t n = id << 16 | static_cast<std::uint32_t>(i);
                failures += store.CreateKey(store.Root(Hive::LocalMachine), kKeyPath, key) != 0;
                failures += store.SetValue(key, "W" + std::to_string(id) + "_" + std::to_string(i),
                                           REG_DWORD, Dword(n)) != 0;
                failures += store.SetValue(key, "Shared" + std::to_string(i % 10), REG_DWORD,
                                           Dword(n)) != 0;
                failures += store.Transaction([&] {
                    if (const Error e = store.SetValue(key, "A", REG_DWORD, Dword(n))) return e;
                    return store.SetValue(key, "b", REG_DWORD, Dword(n));
                }) != 0;
            }
            return failures;
        };
    };
    auto reader = [](Store& store) {
        int torn = 0;
        for (int i = 0; i < 4 * kWrites; ++i) {
            Key key;
            if (store.OpenKey(store.Root(Hive::LocalMachine), kKeyPath, key)) continue;
            std::vector<Value> values;
            if (store.EnumValues(key, values)) return 100;
            const Value* a = nullptr;
            const Value* b = nullptr;
            for (const Value& v : values) {
                if (v.name == "A") a = &v;
                if (v.name == "b") b = &v;
            }
            if ((a == nullptr) != (b == nullptr) || (a && a->data != b->data)) ++torn;
        }
        return torn;
    };

    const pid_t pids[] = {Spawn(writer(1)), Spawn(writer(2)), Spawn(reader)};
    for (const pid_t pid : pids) {
        ASSERT_GT(pid, 0);
        EXPECT_EQ(Wait(pid), 0);
    }

    auto store = OpenStore();
    Key key;
    ASSERT_EQ(store->OpenKey(store->Root(Hive::LocalMachine), kKeyPath, key), ERROR_SUCCESS);
    for (std::uint32_t id : {1u, 2u}) {
        for (int i = 0; i < kWrites; ++i) {
            Value v;
            ASSERT_EQ(store->QueryValue(key, "W" + std::to_string(id) + "_" + std::to_string(i), v),
                      ERROR_SUCCESS);
            EXPECT_EQ(v.data, Dword(id << 16 | static_cast<std::uint32_t>(i)));
        }
    }
    // The shared values hold one of the two writers' last writes to them.
    for (int s = 0; s < 10; ++s) {
        Value v;
        ASSERT_EQ(store->QueryValue(key, "shared" + std::to_string(s), v), ERROR_SUCCESS);
        const std::uint32_t last = kWrites - 10 + s;
        EXPECT_TRUE(v.data == Dword(1u << 16 | last) || v.data == Dword(2u << 16 | last));
    }
    std::vector<std::string> subkeys;
    ASSERT_EQ(store->EnumSubkeys(store->Root(Hive::LocalMachine), subkeys), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, std::vector<std::string>{"SYSTEM"});
}

class LongWriteTest : public ProcessesTest {
  protected:
    void StartLongWrite() { longWrite_.Start(file_); }
    int Release() { return longWrite_.Release(); }

    testing::LongWrite longWrite_;
};

// Reads, and opening a store and keys that exist, go on during another process's long write;
// a write gives up when its busy limit has passed.
TEST_F(LongWriteTest, ReadsGoOnAndAWriteGivesUpAtItsBusyLimit) {
    {
        auto store = OpenStore();
        Key key;
        ASSERT_EQ(store->CreateKey(store->Root(Hive::LocalMachine), kKeyPath, key), 0u);
        ASSERT_EQ(store->SetValue(key, "Kept", REG_DWORD, Dword(7)), 0u);
    }
    StartLongWrite();
    auto store = OpenStore();
    ASSERT_NE(store, nullptr);
    Key key;
    Value value;
    EXPECT_EQ(store->CreateKey(store->Root(Hive::LocalMachine), kKeyPath, key), ERROR_SUCCESS);
    EXPECT_EQ(store->QueryValue(key, "Kept", value), ERROR_SUCCESS);
    store->SetBusyLimit(std::chrono::milliseconds(200));
    EXPECT_EQ(store->SetValue(key, "Late", REG_DWORD, Dword(8)), ERROR_BUSY);
    EXPECT_EQ(Release(), 0) << "a call waited for the long write to end";
    EXPECT_EQ(store->SetValue(key, "Late", REG_DWORD, Dword(8)), ERROR_SUCCESS);
}

// A store of the previous version needs a write to gain what this one adds; during another
// process's long write, opening it gives up at the busy limit instead of waiting for the end.
TEST_F(LongWriteTest, OpeningAStoreThatNeedsAWriteGivesUpAtTheBusyLimit) {
    { auto store = OpenStore(); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX key_values_order", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    StartLongWrite();
    Error error = ERROR_SUCCESS;
    std::string message;
    EXPECT_EQ(Store::Open(file_, error, message), nullptr);
    EXPECT_EQ(error, ERROR_BUSY) << message;
    EXPECT_EQ(Release(), 0) << "opening waited for the long write to end";
}

}  // namespace
}  // namespace nvc::registry
