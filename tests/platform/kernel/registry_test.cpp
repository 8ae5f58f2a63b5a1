// Kernel registry calls over a registry store in a temporary file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/kernel/kernel.h"
#include "platform/registry/registry_store.h"
#include "tests/support/kernel_test.h"

namespace nvc::kernel {
namespace {

// Each test gets a fresh registry store in a temporary file, which is installed as the kernel's
// store. At teardown the store is detached and its files are deleted.
class KernelRegistryTest : public testing::KernelTest {
  protected:
    void SetUp() override {
        // The process ID in the file name keeps test processes that run at the same time from
        // sharing one file.
        path = std::filesystem::temp_directory_path() /
               ("nvc_kernel_registry_" + std::to_string(::getpid()) + ".db");
        // Removes any file left by an earlier run, so the store opens empty; the first test relies
        // on that when it expects the service key to be missing.
        std::filesystem::remove(path);
        registry::Error error;
        std::string message;
        store = registry::Store::Open(path, error, message);
        ASSERT_NE(store, nullptr) << message;
        // The kernel gets a raw pointer, and the fixture keeps ownership of the store.
        SetRegistryStore(store.get());
    }
    void TearDown() override {
        // Detaches the store before destroying it, so the kernel never holds a pointer to a
        // destroyed store.
        SetRegistryStore(nullptr);
        store.reset();
        // Deletes the main file and the store's sidecar files with these suffixes.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path.string() + suffix);
    }

    // Opens or creates a key by name, case-insensitively. A null root means the name is a full
    // path; otherwise the name is relative to root. Create asks for KEY_ALL_ACCESS and open for
    // KEY_READ. A null handle comes back on failure, and the status is reported only when the
    // caller asks for it.
    HANDLE Open(HANDLE root, std::u16string name, bool create, NTSTATUS* status = nullptr) {
        UNICODE_STRING nameString = MakeUnicodeString(name);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &nameString,
                                   OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
        HANDLE key = nullptr;
        NTSTATUS result = create ? ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr,
                                               REG_OPTION_NON_VOLATILE, nullptr)
                                 : ZwOpenKey(&key, KEY_READ, &attributes);
        if (status != nullptr) *status = result;
        return key;
    }

    std::filesystem::path path;
    std::unique_ptr<registry::Store> store;
};

TEST_F(KernelRegistryTest, CreateOpenQueryAndClose) {
    const std::u16string service =
        u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb";
    NTSTATUS status;
    // The key is missing until it is created below.
    EXPECT_EQ(Open(nullptr, service, false, &status), nullptr);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
    HANDLE created = Open(nullptr, service, true);
    ASSERT_NE(created, nullptr);
    // The creation handle is closed first, so the open below shows the key persists in the store
    // on its own.
    ZwClose(created);
    HANDLE serviceKey = Open(nullptr, service, false);
    ASSERT_NE(serviceKey, nullptr);
    HANDLE device = Open(serviceKey, u"default", true);  // same key as "Default", any case
    ASSERT_NE(device, nullptr);

    LONG sound = 800;
    std::u16string name = u"SoundFrequency";
    UNICODE_STRING nameString = MakeUnicodeString(name);
    // A REG_DWORD holding 800, four bytes long.
    ASSERT_EQ(ZwSetValueKey(device, &nameString, 0, REG_DWORD, &sound, sizeof sound),
              STATUS_SUCCESS);

    // The driver's buffer: fixed header + name + 4 data bytes.
    alignas(8) UCHAR buffer[sizeof(KEY_VALUE_FULL_INFORMATION) + 28 + 4];
    ULONG needed = 0;
    ASSERT_EQ(ZwQueryValueKey(device, &nameString, KeyValueFullInformation, buffer, sizeof buffer,
                              &needed),
              STATUS_SUCCESS);
    // NameLength 28 is "SoundFrequency": 14 UTF-16 units of 2 bytes each.
    auto* info = reinterpret_cast<KEY_VALUE_FULL_INFORMATION*>(buffer);
    EXPECT_EQ(info->Type, REG_DWORD);
    EXPECT_EQ(info->DataLength, 4u);
    EXPECT_EQ(info->NameLength, 28u);
    LONG read = 0;
    // The data is found through DataOffset and copied out rather than read in place through a
    // cast.
    std::memcpy(&read, buffer + info->DataOffset, 4);
    EXPECT_EQ(read, 800);

    // Eight bytes cannot hold even the fixed header, so the call fails outright. Thirty bytes hold
    // the header but not the whole entry, so the call reports an overflow and sets needed to 20 +
    // 28 + 4 = 52.
    EXPECT_EQ(ZwQueryValueKey(device, &nameString, KeyValueFullInformation, buffer, 8, &needed),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(ZwQueryValueKey(device, &nameString, KeyValueFullInformation, buffer, 30, &needed),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(needed, 20u + 28u + 4u);
    std::u16string missing = u"Missing";
    UNICODE_STRING missingString = MakeUnicodeString(missing);
    EXPECT_EQ(ZwQueryValueKey(device, &missingString, KeyValueFullInformation, buffer,
                              sizeof buffer, &needed),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(ZwClose(device), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(serviceKey), STATUS_SUCCESS);
}

// A string written through the store's narrow interface comes back as UTF-16 through the kernel
// calls. Here "ab" plus its terminator grows from 3 bytes to 6.
TEST_F(KernelRegistryTest, StringsWrittenNarrowAreReadWide) {
    registry::Key key;
    ASSERT_EQ(store->CreateKey(store->Root(registry::Hive::LocalMachine), "SOFTWARE\\Test", key),
              ERROR_SUCCESS);
    const std::uint8_t text[] = {'a', 'b', 0};
    ASSERT_EQ(store->SetValue(key, "TouchMode", registry::REG_SZ, text), ERROR_SUCCESS);
    // The root and the path are given in a different case from how they were created, and the key
    // is still found.
    HANDLE handle = Open(nullptr, u"\\REGISTRY\\MACHINE\\software\\test", false);
    ASSERT_NE(handle, nullptr);
    std::u16string name = u"TouchMode";
    UNICODE_STRING nameString = MakeUnicodeString(name);
    alignas(8) UCHAR buffer[64];
    ULONG needed = 0;
    ASSERT_EQ(ZwQueryValueKey(handle, &nameString, KeyValuePartialInformation, buffer,
                              sizeof buffer, &needed),
              STATUS_SUCCESS);
    auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
    EXPECT_EQ(info->DataLength, 6u) << "two wide characters and the terminator";
    // Takes only the first two units, leaving out the terminator.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info->Data), 2), u"ab");
    ZwClose(handle);
}

TEST_F(KernelRegistryTest, BadNamesAndHandlesFail) {
    NTSTATUS status;
    // "Machinery" is not accepted as the Machine root just because it starts with the same
    // letters.
    EXPECT_EQ(Open(nullptr, u"\\Registry\\Machinery\\X", true, &status), nullptr);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(Open(reinterpret_cast<HANDLE>(0x1234), u"X", true, &status), nullptr);
    EXPECT_EQ(status, STATUS_INVALID_HANDLE);
    UCHAR buffer[32];
    ULONG needed;
    // With a handle that was never issued, the handle error is returned even though the value name
    // is null.
    EXPECT_EQ(ZwQueryValueKey(reinterpret_cast<HANDLE>(0x1234), nullptr, KeyValueFullInformation,
                              buffer, sizeof buffer, &needed),
              STATUS_INVALID_HANDLE);
}

}  // namespace
}  // namespace nvc::kernel
