// A private registry store for each test, helpers to put values into it and read them back as
// the driver would, and a registry front that fails the calls a test names.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "common/registry_names.h"
#include "platform/user/registry.h"
#include "tests/support/registry_fixture.h"
#include "utility/core/registry_access.h"

namespace nvc::core::testing {

inline std::string ServiceValuePath(std::string_view subkey, std::string_view value) {
    return "HKLM\\" + std::string(kServiceKeyPath) + std::string(subkey) + "\\" +
           std::string(value);
}

// Fails the calls `fails` picks: it sees the call's kind ("create", "set", ...), the key path
// (for opens) or value name, and the access asked for.
class FailingRegistry final : public RegistryAccess {
  public:
    std::function<bool(std::string_view kind, std::string_view what, user::REGSAM access)> fails;

    user::LONG CreateKey(std::string_view path, user::REGSAM access, user::HKEY& key) override {
        if (Fails("create", path, access)) return 5;  // ERROR_ACCESS_DENIED
        return RegistryAccess::CreateKey(path, access, key);
    }
    user::LONG SetValue(user::HKEY key, const char* name, user::DWORD type, const user::BYTE* data,
                        user::DWORD size) override {
        if (Fails("set", name, 0)) return 5;
        return RegistryAccess::SetValue(key, name, type, data, size);
    }
    user::LONG ShellWrite(std::string_view path, std::string_view text) override {
        if (Fails("shellwrite", path, 0)) return 5;
        return RegistryAccess::ShellWrite(path, text);
    }
    user::LONG ShellDelete(std::string_view path) override {
        if (Fails("shelldelete", path, 0)) return 5;
        return RegistryAccess::ShellDelete(path);
    }

  private:
    bool Fails(std::string_view kind, std::string_view what, user::REGSAM access) const {
        return fails && fails(kind, what, access);
    }
};

class RegistryFixture : public registry::testing::StoreFolder {
  protected:
    void SetUp() override {
        StoreFolder::SetUp();
        ::setenv(kRegistryEnv, file_.c_str(), 1);
        user::RegUseStore(nullptr);  // opened on first use, from NVC_REGISTRY
    }
    void TearDown() override {
        user::RegUseStore(nullptr);
        StoreFolder::TearDown();
    }

    static void PutDword(std::string_view subkey, std::string_view name, std::int32_t value) {
        ASSERT_EQ(user::RegWrite(ServiceValuePath(subkey, name), static_cast<std::uint32_t>(value),
                                 "REG_DWORD"),
                  0);
    }
    static void PutText(std::string_view subkey, std::string_view name, std::string_view text) {
        ASSERT_EQ(user::RegWrite(ServiceValuePath(subkey, name), text), 0);
    }
    // A REG_DWORD-typed value of `count` bytes, as a careless writer could leave it.
    static void PutBytes(std::string_view subkey, std::string_view name, std::size_t count) {
        user::HKEY key = nullptr;
        const std::string path = std::string(kServiceKeyPath) + std::string(subkey);
        ASSERT_EQ(user::RegCreateKeyExA(user::HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                        user::KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        const std::vector<user::BYTE> bytes(count, 0x01);
        const std::string valueName(name);
        ASSERT_EQ(user::RegSetValueExA(key, valueName.c_str(), 0, user::REG_DWORD, bytes.data(),
                                       static_cast<user::DWORD>(bytes.size())),
                  0);
        user::RegCloseKey(key);
    }
    // A stored DWORD as signed 32 bits; nothing when the value is missing.
    static std::optional<std::int32_t> GetDword(std::string_view subkey, std::string_view name) {
        registry::Value value;
        if (user::RegRead(ServiceValuePath(subkey, name), value) != 0 || value.data.size() != 4)
            return std::nullopt;
        std::int32_t v = 0;
        std::memcpy(&v, value.data.data(), 4);
        return v;
    }
    static std::optional<std::string> GetText(std::string_view fullPath) {
        registry::Value value;
        if (user::RegRead(fullPath, value) != 0) return std::nullopt;
        std::string text(value.data.begin(), value.data.end());
        if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        return text;
    }
    static bool KeyExists(std::string_view subkey) {
        user::HKEY key = nullptr;
        const std::string path = std::string(kServiceKeyPath) + std::string(subkey);
        if (user::RegOpenKeyExA(user::HKEY_LOCAL_MACHINE, path.c_str(), 0, user::KEY_READ, &key) !=
            0)
            return false;
        user::RegCloseKey(key);
        return true;
    }
};

}  // namespace nvc::core::testing
