/*
 * Checks the Win32-style registry calls on HKEY handles and the full-path calls RegRead, RegWrite
 * and RegDelete against stores kept in files. The fixture points NVC_REGISTRY at its file_ so both
 * hives share one store. It calls RegUseStore(nullptr) to drop the open store whenever the
 * environment changes, so the next call opens stores afresh from it. SeparateStores switches to
 * one store per hive and records the variables it touches so TearDown can put them back. The tests
 * cover case-insensitive names, buffer sizes, handle access, threads, transactions, a busy limit
 * and an unreadable store file.
 */
#include "platform/user/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/registry_fixture.h"

namespace nvc::user {
namespace {

constexpr const char* kDefaultKey = "SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb\\Default";
// A full path for the shell calls: the hive, the key, then the value name ID as the last part. Its
// first four characters are the short hive name, which one test swaps for HKEY_LOCAL_MACHINE.
const std::string kIdPath =
    "HKLM\\SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb\\USB#5&1a2b3c4d&0&1\\ID";

// Uses dir_ and file_ from StoreFolder; every test starts with no store open and NVC_REGISTRY
// naming file_.
class UserRegistryTest : public registry::testing::StoreFolder {
  protected:
    void SetUp() override {
        StoreFolder::SetUp();
        ::setenv("NVC_REGISTRY", file_.c_str(), 1);
        RegUseStore(nullptr);  // opened on first use, from NVC_REGISTRY
    }
    void TearDown() override {
        // The store is dropped before the environment is restored, so no test leaves one open and
        // the next test opens its own from its own settings.
        RegUseStore(nullptr);
        // Only variables saved by SeparateStores are restored; one that was unset before is unset
        // again rather than set to an empty string.
        for (const auto& [name, v] : savedEnv_)
            v ? ::setenv(name.c_str(), v->c_str(), 1) : ::unsetenv(name.c_str());
        StoreFolder::TearDown();
    }

    // From here on each hive in its own store, as on an installed system: the machine's in
    // system/, the user's under home/.
    void SeparateStores() {
        // All four old values are saved before any is changed. NVC_REGISTRY and XDG_STATE_HOME are
        // then removed, so the user store falls under HOME and the system store under
        // NVC_SYSTEM_STORE_DIR.
        for (const char* name :
             {"NVC_REGISTRY", "NVC_SYSTEM_STORE_DIR", "XDG_STATE_HOME", "HOME"}) {
            const char* old = std::getenv(name);
            savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::unsetenv("NVC_REGISTRY");
        ::unsetenv("XDG_STATE_HOME");
        ::setenv("NVC_SYSTEM_STORE_DIR", (dir_ / "system").c_str(), 1);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        // Stores opened under the old settings are closed so the next call picks the separate
        // files.
        RegUseStore(nullptr);
    }

    // Each variable name paired with its value before SeparateStores, nullopt when it was unset;
    // empty unless SeparateStores ran.
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;

    // Creates or opens path under HKEY_LOCAL_MACHINE with the given access. A failure is recorded
    // without stopping the test, and the null key is returned; the caller closes the handle.
    HKEY Create(const char* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  access, nullptr, &key, nullptr),
                  0);
        return key;
    }
};

// Opening needs the key to exist, creating reports whether it made the key, names match without
// regard to case, and an options value other than REG_OPTION_NON_VOLATILE is refused.
TEST_F(UserRegistryTest, CreateReportsNewOrExistingAndOpenNeedsAnExistingKey) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDefaultKey, 0, KEY_READ, &key),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    DWORD disposition = 0;
    // The order matters: the first pass makes the key, the second finds it; each handle is closed
    // before the next pass.
    for (const DWORD expected : {REG_CREATED_NEW_KEY, REG_OPENED_EXISTING_KEY}) {
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDefaultKey, 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &disposition),
                  0);
        EXPECT_EQ(disposition, expected);
        EXPECT_EQ(RegCloseKey(key), 0);
    }
    // All lower case, yet it opens the key made above: names are compared without case.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "system\\currentcontrolset", 0, KEY_READ, &key), 0);
    HKEY child = nullptr;
    // A path relative to an open key works too, here with the key names in other cases.
    EXPECT_EQ(RegOpenKeyExA(key, "Services\\NVCTMRSUSB\\default", 0, KEY_READ, &child), 0);
    EXPECT_EQ(RegCloseKey(child), 0);
    EXPECT_EQ(RegCloseKey(key), 0);
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "X", 0, nullptr, 1, KEY_WRITE, nullptr, &key, nullptr),
        static_cast<LONG>(ERROR_INVALID_PARAMETER));
}

TEST_F(UserRegistryTest, QueryFollowsTheBufferSizeRules) {
    const HKEY key = Create(kDefaultKey);
    const std::uint32_t frequency = 336;
    ASSERT_EQ(RegSetValueExA(key, "SoundFrequency", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&frequency), 4),
              0);

    // Size only.
    DWORD type = 0, size = 0;
    // A null data pointer asks for type and size only.
    EXPECT_EQ(RegQueryValueExA(key, "soundfrequency", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);

    struct Case {
        DWORD room;
        LONG result;
    };
    // Room of 0 and 3 bytes is too small for the 4-byte value and gives 234; 4 and 64 bytes
    // succeed. In all four cases size comes back as 4.
    for (const Case c : {Case{0, 234}, Case{3, 234}, Case{4, 0}, Case{64, 0}}) {
        BYTE buf[64];
        // The 0xEE fill shows which bytes the call wrote.
        std::memset(buf, 0xEE, sizeof buf);
        size = c.room;
        type = 0;
        EXPECT_EQ(RegQueryValueExA(key, "SoundFrequency", nullptr, &type, buf, &size), c.result)
            << c.room;
        EXPECT_EQ(size, 4u) << "the needed or returned size";
        EXPECT_EQ(type, REG_DWORD);
        if (c.result == 0) {
            EXPECT_EQ(std::memcmp(buf, &frequency, 4), 0);
            EXPECT_EQ(buf[4], 0xEE) << "nothing written past the data";
        } else {
            EXPECT_EQ(buf[0], 0xEE) << "a too-small buffer is left alone";
        }
    }
    BYTE buf[4];
    // A data buffer with no size pointer is refused.
    EXPECT_EQ(RegQueryValueExA(key, "SoundFrequency", nullptr, nullptr, buf, nullptr),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, buf, &size),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegCloseKey(key), 0);
}

TEST_F(UserRegistryTest, HandlesCarryTheirAccessAndDieWhenClosed) {
    HKEY writer = Create("K");
    const BYTE one[4] = {1, 0, 0, 0};
    // A null name sets the key's default value, which the empty name reaches below.
    ASSERT_EQ(RegSetValueExA(writer, nullptr, 0, REG_DWORD, one, 4), 0);  // default value

    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &reader), 0);
    // A KEY_READ handle may query but not set or delete.
    EXPECT_EQ(RegSetValueExA(reader, "v", 0, REG_DWORD, one, 4),
              static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteValueA(reader, ""), static_cast<LONG>(ERROR_ACCESS_DENIED));
    DWORD size = 4;
    BYTE buf[4];
    EXPECT_EQ(RegQueryValueExA(reader, "", nullptr, nullptr, buf, &size), 0);

    // Create on the existing key with KEY_WRITE yields a handle that may not query.
    HKEY write_only = Create("K", KEY_WRITE);
    EXPECT_EQ(RegQueryValueExA(write_only, "", nullptr, nullptr, buf, &size),
              static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteValueA(writer, ""), 0);
    EXPECT_EQ(RegDeleteValueA(writer, ""), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegFlushKey(writer), 0);

    for (HKEY h : {writer, reader, write_only}) EXPECT_EQ(RegCloseKey(h), 0);
    // A closed handle is dead: closing it again or querying through it gives ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegCloseKey(writer), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegQueryValueExA(reader, "", nullptr, nullptr, buf, &size),
              static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), 0);
}

TEST_F(UserRegistryTest, ShellCallsTakeFullPaths) {
    // The last part of the path is the value name; the text is stored as REG_SZ.
    ASSERT_EQ(RegWrite(kIdPath, "P1", "REG_SZ"), 0);
    // The same bytes through the handle calls: text plus its terminating NUL.
    HKEY key = nullptr;
    // The key path and the value name are given in other cases than the write used.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb\\usb#5&1A2B3C4D&0&1",
                            0, KEY_READ, &key),
              0);
    char text[8];
    DWORD size = sizeof text, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "id", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), 0);
    EXPECT_EQ(type, REG_SZ);
    // Three bytes: P, 1 and the NUL.
    EXPECT_EQ(std::string(text, size), std::string("P1\0", 3));
    RegCloseKey(key);

    registry::Value value;
    // The long hive name is accepted in place of HKLM.
    ASSERT_EQ(RegRead("HKEY_LOCAL_MACHINE" + kIdPath.substr(4), value), 0);
    EXPECT_EQ(value.data, registry::testing::Bytes(std::string_view("P1\0", 3)));

    // A trailing backslash names the key: its default value, or the key itself.
    ASSERT_EQ(RegWrite("HKCU\\Control Panel\\Mouse\\", 500u, "REG_DWORD"), 0);
    ASSERT_EQ(RegRead("hkcu\\control panel\\mouse\\", value), 0);
    EXPECT_EQ(value.type, REG_DWORD);
    // 500 is 0x01F4, stored as four little-endian bytes.
    EXPECT_EQ(value.data, (std::vector<std::uint8_t>{0xF4, 0x01, 0, 0}));
    // The same path under the machine hive is not found: the hives stay apart even in one store.
    EXPECT_EQ(RegRead("HKLM\\Control Panel\\Mouse\\", value),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));

    EXPECT_EQ(RegDelete(kIdPath), 0);
    EXPECT_EQ(RegRead(kIdPath, value), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDelete(kIdPath), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // With a trailing backslash the key itself is deleted, with Mouse below it, so Mouse's default
    // value is gone too.
    EXPECT_EQ(RegDelete("HKCU\\Control Panel\\"), 0);
    EXPECT_EQ(RegRead("HKCU\\Control Panel\\Mouse\\", value),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));

    const LONG invalid = static_cast<LONG>(ERROR_INVALID_PARAMETER);
    // Refused: the HKCR hive, REG_BINARY for text, a number as REG_SZ, and deleting a hive root.
    EXPECT_EQ(RegWrite("HKCR\\x\\v", "t", "REG_SZ"), invalid);
    EXPECT_EQ(RegWrite("HKLM\\x\\v", "t", "REG_BINARY"), invalid);
    EXPECT_EQ(RegWrite("HKLM\\x\\v", 1u, "REG_SZ"), invalid);
    EXPECT_EQ(RegDelete("HKLM\\"), invalid);
}

// Four threads each write 50 values to the same key through their own handles, and afterwards
// every value must read back as its own number. Thread t's write i is value V(t*50+i); for
// example, thread 3's write 49 gives V199 holding 199. A create that fails skips its write, so the
// later read of that value fails.
TEST_F(UserRegistryTest, ThreadsShareTheHandlesAndTheStore) {
    constexpr int kThreads = 4, kWrites = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kWrites; ++i) {
                HKEY key = nullptr;
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDefaultKey, 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr))
                    continue;
                const std::uint32_t n = static_cast<std::uint32_t>(t * kWrites + i);
                RegSetValueExA(key, ("V" + std::to_string(n)).c_str(), 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&n), 4);
                RegCloseKey(key);
            }
        });
    for (std::thread& t : threads) t.join();
    for (std::uint32_t n = 0; n < kThreads * kWrites; ++n) {
        registry::Value value;
        ASSERT_EQ(RegRead("HKLM\\" + std::string(kDefaultKey) + "\\V" + std::to_string(n), value),
                  0)
            << n;
        // Every n is below 256, so the little-endian value is n followed by three zeros.
        EXPECT_EQ(value.data, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(n), 0, 0, 0}));
    }
}

// Without NVC_REGISTRY the machine's settings go to the system store and the user's to the
// user's own, through handles and full paths alike.
TEST_F(UserRegistryTest, EachHiveIsKeptInItsOwnStore) {
    SeparateStores();

    HKEY key = Create(kDefaultKey);
    const BYTE one[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExA(key, "Sound", 0, REG_DWORD, one, 4), 0);
    EXPECT_EQ(RegCloseKey(key), 0);
    EXPECT_EQ(RegWrite("HKCU\\Control Panel\\Mouse\\DoubleClickSpeed", "500"), 0);
    registry::Value value;
    EXPECT_EQ(RegRead("HKCU\\Control Panel\\Mouse\\DoubleClickSpeed", value), 0);
    RegUseStore(nullptr);  // closes both stores

    // Which file holds which value.
    auto holds = [](const std::filesystem::path& file, registry::Hive hive, std::string_view path,
                    std::string_view name) {
        registry::Error error = 0;
        std::string message;
        // Opens the store file directly, outside the Reg calls; the result is false when the file
        // won't open, the key is missing or the value is missing.
        auto store = registry::Store::Open(file, error, message);
        registry::Key k;
        registry::Value v;
        return store && store->OpenKey(store->Root(hive), path, k) == ERROR_SUCCESS &&
               store->QueryValue(k, name, v) == ERROR_SUCCESS;
    };
    const auto machineFile = dir_ / "system/registry.db";
    // With XDG_STATE_HOME unset, the user store lies under HOME in .local/state/nvc.
    const auto userFile = dir_ / "home/.local/state/nvc/registry.db";
    using registry::Hive;
    EXPECT_TRUE(holds(machineFile, Hive::LocalMachine, kDefaultKey, "Sound"));
    EXPECT_FALSE(holds(userFile, Hive::LocalMachine, kDefaultKey, "Sound"));
    EXPECT_TRUE(holds(userFile, Hive::CurrentUser, "Control Panel\\Mouse", "DoubleClickSpeed"));
    EXPECT_FALSE(holds(machineFile, Hive::CurrentUser, "Control Panel\\Mouse", "DoubleClickSpeed"));
}

// A transaction's writes are kept only when its body succeeds: with both hives in one store,
// and nested over two stores, where a failure inside drops what the outer one wrote too.
TEST_F(UserRegistryTest, TransactionKeepsItsWritesOnlyWhenItsBodySucceeds) {
    // Runs a machine-hive transaction that writes one value, then a user-hive transaction inside
    // it that writes another. The inner body returns result and the outer body returns the inner
    // transaction's result, so a failure inside fails both.
    const auto both = [](LONG result) {
        return RegTransaction(HKEY_LOCAL_MACHINE, [&] {
            EXPECT_EQ(RegWrite("HKLM\\T\\Machine", "1"), 0);
            return RegTransaction(HKEY_CURRENT_USER, [&] {
                EXPECT_EQ(RegWrite("HKCU\\T\\User", "1"), 0);
                return result;
            });
        });
    };
    // The first pass uses the one shared store. The second uses two new store files that hold none
    // of the first pass's values, so the failed run is again checked against empty stores.
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "two stores" : "one store");
        if (separate) SeparateStores();
        registry::Value value;
        // The body's error code becomes the transaction's result.
        EXPECT_EQ(both(static_cast<LONG>(ERROR_ACCESS_DENIED)),
                  static_cast<LONG>(ERROR_ACCESS_DENIED));
        // Neither value survives the failed run, whatever the error code.
        EXPECT_NE(RegRead("HKLM\\T\\Machine", value), 0);
        EXPECT_NE(RegRead("HKCU\\T\\User", value), 0);
        EXPECT_EQ(both(0), 0);
        EXPECT_EQ(RegRead("HKLM\\T\\Machine", value), 0);
        EXPECT_EQ(RegRead("HKCU\\T\\User", value), 0);
    }
}

// A program that sets a busy limit gives up on a write while another process holds a long
// one, instead of waiting for the store's default; reads go on meanwhile.
TEST_F(UserRegistryTest, AWriteGivesUpAtTheProgramsBusyLimit) {
    // Gives the later read a value to find while the long write runs.
    ASSERT_EQ(RegWrite(kIdPath, "P1", "REG_SZ"), 0);
    // A program-wide limit of 100 ms, set before any store is opened again.
    RegSetBusyLimit(std::chrono::milliseconds(100));
    RegUseStore(nullptr);  // the limit holds for stores opened later too
    registry::testing::LongWrite longWrite;
    // A write on file_ held for 3 seconds, far past the 100 ms limit.
    longWrite.Start(file_, std::chrono::seconds(3));
    registry::Value value;
    EXPECT_EQ(RegRead(kIdPath, value), 0);
    // Refused with ERROR_BUSY after the limit, while the long write still runs.
    EXPECT_EQ(RegWrite(kIdPath, "P2", "REG_SZ"), static_cast<LONG>(ERROR_BUSY));
    EXPECT_EQ(longWrite.Release(), 0) << "the write waited for the long one to end";
    EXPECT_EQ(RegWrite(kIdPath, "P2", "REG_SZ"), 0);
    // Puts back the store's default so later tests in this process wait as usual.
    RegSetBusyLimit(registry::Store::kDefaultBusyLimit);
}

TEST_F(UserRegistryTest, AStoreThatCannotBeOpenedGivesItsErrorOnEveryCall) {
    {
        // 4096 bytes of 'j' replace the store, which then cannot be opened.
        std::ofstream junk(file_, std::ios::binary);
        junk << std::string(4096, 'j');
    }
    HKEY key = nullptr;
    // The open error ERROR_BADDB comes back from handle calls and path calls alike.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "X", 0, KEY_READ, &key),
              static_cast<LONG>(ERROR_BADDB));
    registry::Value value;
    EXPECT_EQ(RegRead(kIdPath, value), static_cast<LONG>(ERROR_BADDB));

    // Once the file is sound again the calls work.
    std::filesystem::remove(file_);
    // The failed open isn't kept: this call opens the store again and the write succeeds.
    EXPECT_EQ(RegWrite(kIdPath, "P2", "REG_SZ"), 0);
}

}  // namespace
}  // namespace nvc::user
