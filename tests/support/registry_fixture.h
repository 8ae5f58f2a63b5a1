// A fresh store file in its own temporary folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/registry/registry_store.h"

namespace nvc::registry::testing {

class StoreFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::filesystem::temp_directory_path() /
               ("nvc_registry_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        file_ = dir_ / "registry.db";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::unique_ptr<Store> OpenStore() {
        Error error = ERROR_SUCCESS;
        std::string message;
        auto store = Store::Open(file_, error, message);
        EXPECT_NE(store, nullptr) << message;
        return store;
    }

    std::filesystem::path dir_;
    std::filesystem::path file_;
};

// Holds a store file's write lock in another process (as a long import does, here through
// SQLite itself, as any version of the store would) from Start() until Release() or until
// `holdAtMost` has passed.
class LongWrite {
  public:
    ~LongWrite() {
        if (holder_ > 0) Release();
    }

    void Start(const std::filesystem::path& file,
               std::chrono::milliseconds holdAtMost = std::chrono::seconds(30)) {
        ASSERT_EQ(::pipe(held_), 0);
        ASSERT_EQ(::pipe(release_), 0);
        holder_ = ::fork();
        if (holder_ == 0) {
            ::close(held_[0]);
            ::close(release_[1]);
            sqlite3* db = nullptr;
            if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
                ::_exit(1);
            (void)!::write(held_[1], "h", 1);
            pollfd released{release_[0], POLLIN, 0};
            const int result =
                ::poll(&released, 1, static_cast<int>(holdAtMost.count())) == 1 ? 0 : 2;
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            ::_exit(result);
        }
        ASSERT_GT(holder_, 0);
        ::close(held_[1]);
        ::close(release_[0]);
        char c;
        ASSERT_EQ(::read(held_[0], &c, 1), 1) << "the long write did not begin";
    }

    // The holder's exit code: 0 when released here, 2 when it had let go by itself first.
    int Release() {
        ::close(release_[1]);
        ::close(held_[0]);
        int status = 0;
        const pid_t holder = std::exchange(holder_, -1);
        if (::waitpid(holder, &status, 0) != holder || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

  private:
    int held_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    pid_t holder_ = -1;
};

inline std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

}  // namespace nvc::registry::testing
