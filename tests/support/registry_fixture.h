// A fresh store file in its own temporary folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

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

inline std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

}  // namespace nvc::registry::testing
