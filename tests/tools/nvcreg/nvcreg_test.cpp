/*
 * Tests the nvcreg tool by calling RunNvcreg in process with captured output and error streams,
 * against a store file in a test folder that NVC_REGISTRY points to. The tests check exit codes,
 * one-line error messages, how each value type is printed, case-insensitive value names, export
 * and import round trips, and that a failing import changes nothing. NvcregTwoStoresTest unsets
 * NVC_REGISTRY so each hive goes to its own store file under the folder, restores the environment
 * afterwards, and opens the store files directly to see where values landed.
 */
#include "tools/nvcreg/nvcreg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/registry_names.h"
#include "platform/registry/reg_file.h"
#include "platform/registry/registry_store.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/registry_fixture.h"

namespace nvc::tools {
namespace {

const std::string kService = "HKLM\\" + std::string(kServiceKeyPath);
const std::string kDefault = kService + std::string(kDefaultSubkey);
// A device key under the service, named by its prefix and one instance ID.
const std::string kDevice = kService + std::string(kDeviceSubkeyPrefix) + "5&1a2b3c4d&0&1";

struct Result {
    int code;
    std::string out;
    std::string err;
};

class NvcregTest : public registry::testing::StoreFolder {
  protected:
    void SetUp() override {
        // Runs after the base SetUp, which provides file_; the variable is process-wide, so every
        // Run in the test uses that file.
        StoreFolder::SetUp();
        ::setenv("NVC_REGISTRY", file_.c_str(), 1);
    }

    static Result Run(std::vector<std::string> args) {
        // The views point into args, which stays alive for the whole call.
        std::vector<std::string_view> views(args.begin(), args.end());
        std::ostringstream out, err;
        const int code = RunNvcreg(views, out, err);
        return {code, out.str(), err.str()};
    }

    void WriteFile(const std::filesystem::path& path, std::string_view text) {
        // Binary mode keeps line endings as written, since the tests feed both "\n" and "\r\n"
        // files.
        std::ofstream(path, std::ios::binary) << text;
    }
};

TEST_F(NvcregTest, UsageErrorsExitWithTwoAndOneLine) {
    // Each case must exit with the usage code and print exactly one line starting "nvcreg: ". The
    // dword bounds are just past the range: 4294967296 is 2^32 and -2147483649 is one below the
    // smallest 32-bit signed value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"get", kDefault},
        {"set", kDefault, "Sound"},
        {"set", kDefault, "Sound", "1", "--type"},
        {"set", kDefault, "Sound", "1", "--type", "qword"},
        {"set", kDefault, "Sound", "abc", "--type", "dword"},
        {"set", kDefault, "Sound", "4294967296", "--type", "dword"},
        {"set", kDefault, "Sound", "-2147483649", "--type", "dword"},
        {"set", kDefault, "Raw", "1,2", "--type", "binary"},
        {"delete"},
        {"export", "HKLM\\a", "HKLM\\b"},
        {"import"},
        {"get", kDefault, "Sound", "--verbose"},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.code, kNvcregUsage) << ::testing::PrintToString(args);
        EXPECT_TRUE(r.err.starts_with("nvcreg: ")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Usage errors are caught before the store is opened, so no store file appears.
    EXPECT_FALSE(std::filesystem::exists(file_)) << "usage errors touch no store";
    const Result help = Run({"--help"});
    EXPECT_EQ(help.code, kNvcregOk);
    EXPECT_TRUE(help.out.starts_with("Usage: nvcreg")) << help.out;
}

TEST_F(NvcregTest, SetThenGetEachType) {
    struct Case {
        std::string type;
        std::string data;
        std::string shown;
    };
    // Dwords print as unsigned decimal ("-1" prints as 4294967295, "0x0000000A" as 10); binary is
    // printed without spaces, and empty binary gives an empty line.
    const Case cases[] = {
        {"sz", "Hello \"world\"", "Hello \"world\""},
        {"expand_sz", "%HOME%\\x", "%HOME%\\x"},
        {"dword", "336", "336"},
        {"dword", "0x0000000A", "10"},
        {"dword", "-1", "4294967295"},
        {"binary", "01, 02,ff", "01,02,ff"},
        {"binary", "", ""},
    };
    for (const Case& c : cases) {
        // The value is set as "V" and read back as "v", so names are matched without regard to
        // case.
        ASSERT_EQ(Run({"set", kDefault, "V", c.data, "--type", c.type}).code, kNvcregOk) << c.type;
        const Result r = Run({"get", kDefault, "v"});
        EXPECT_EQ(r.code, kNvcregOk) << r.err;
        EXPECT_EQ(r.out, c.shown + "\n") << c.type;
    }
    // Default type is sz; '' names the default value.
    ASSERT_EQ(Run({"set", kDevice, "", "text"}).code, kNvcregOk);
    EXPECT_EQ(Run({"get", kDevice, ""}).out, "text\n");
}

TEST_F(NvcregTest, MissingThingsAndDeletions) {
    Result r = Run({"get", kDefault, "Sound"});
    EXPECT_EQ(r.code, kNvcregFailed);
    EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;

    ASSERT_EQ(Run({"set", kDevice, "ID", "P1"}).code, kNvcregOk);
    // Deleting a value that is not there fails; deleting an existing one succeeds.
    EXPECT_EQ(Run({"delete", kDevice, "Missing"}).code, kNvcregFailed);
    EXPECT_EQ(Run({"delete", kDevice, "id"}).code, kNvcregOk);
    EXPECT_EQ(Run({"get", kDevice, "ID"}).code, kNvcregFailed);
    // Deleting the service key removes its whole tree, so the device key can no longer be exported
    // and a second delete fails.
    EXPECT_EQ(Run({"delete", kService}).code, kNvcregOk);
    EXPECT_EQ(Run({"export", kDevice}).code, kNvcregFailed);
    EXPECT_EQ(Run({"delete", kService}).code, kNvcregFailed);
    // HKCR is not an accepted hive.
    r = Run({"get", "HKCR\\x", "v"});
    EXPECT_EQ(r.code, kNvcregFailed);
    EXPECT_NE(r.err.find("invalid key path"), std::string::npos) << r.err;
}

TEST_F(NvcregTest, ExportImportRoundTripOfTheCommonAndOneDeviceKey) {
    // The common key with all of its values, and one device key with its full settings.
    std::int32_t n = 1;
    // Common values get 1, 2, 3, ... in kCommonValueNames order; the export check below expects
    // SoundFrequency as 5, so it must be the fifth name.
    for (const std::string_view name : kCommonValueNames)
        ASSERT_EQ(
            Run({"set", kDefault, std::string(name), std::to_string(n++), "--type", "dword"}).code,
            kNvcregOk);
    ASSERT_EQ(Run({"set", kDefault, std::string(kModeValueName), "0", "--type", "dword"}).code,
              kNvcregOk);
    // Slot i gets -i*1000; the expected CalibX0 line, ffffd508, is -11000 as an unsigned dword, so
    // CalibX0 is slot 11, and get later prints it as 4294956296.
    for (std::size_t i = kCommonSettingCount; i < kDeviceSettingsSlots; ++i)
        ASSERT_EQ(Run({"set", kDevice, std::string(kDeviceSettingsNames[i]),
                       std::to_string(-static_cast<int>(i) * 1000), "--type", "dword"})
                      .code,
                  kNvcregOk);
    ASSERT_EQ(Run({"set", kDevice, std::string(kDeviceIdValue), "P\\1\""}).code, kNvcregOk);

    const Result first = Run({"export", kService});
    ASSERT_EQ(first.code, kNvcregOk) << first.err;
    EXPECT_TRUE(
        first.out.starts_with("Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services"
                              "\\NvcTmRsUsb]\r\n"));
    for (const std::string_view line :
         {"[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb\\Default]\r\n",
          "\"SoundFrequency\"=dword:00000005\r\n",
          "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb\\USB#5&1a2b3c4d&0&"
          "1]\r\n",
          "\"CalibX0\"=dword:ffffd508\r\n", "\"ID\"=\"P\\\\1\\\"\"\r\n"})
        EXPECT_NE(first.out.find(line), std::string::npos) << line;

    const auto exported = dir_ / "service.reg";
    WriteFile(exported, first.out);
    ASSERT_EQ(Run({"delete", kService}).code, kNvcregOk);
    const Result import = Run({"import", exported.string()});
    ASSERT_EQ(import.code, kNvcregOk) << import.err;
    // After deleting everything and importing the export, a second export must match the first
    // byte for byte.
    EXPECT_EQ(Run({"export", kService}).out, first.out);
    EXPECT_EQ(Run({"get", kDevice, "calibx0"}).out, "4294956296\n");
}

TEST_F(NvcregTest, ImportOfABadFileNamesTheLineAndChangesNothing) {
    const auto bad = dir_ / "bad.reg";
    WriteFile(bad,
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Good]\n"
              "\"a\"=dword:00000001\n"
              "\"b\"=dword:nothex\n");
    const Result r = Run({"import", bad.string()});
    EXPECT_EQ(r.code, kNvcregFailed);
    EXPECT_EQ(r.err, "nvcreg: " + bad.string() + ": line 5: dword: needs 1 to 8 hex digits\n");
    EXPECT_EQ(Run({"get", "HKLM\\Good", "a"}).code, kNvcregFailed);

    const Result missing = Run({"import", (dir_ / "none.reg").string()});
    EXPECT_EQ(missing.code, kNvcregFailed);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
}

// Without NVC_REGISTRY each hive is in its own store: the system store (here in a folder of
// the test's own) and the user's.
class NvcregTwoStoresTest : public NvcregTest {
  protected:
    void SetUp() override {
        NvcregTest::SetUp();
        // Each variable is saved before being changed so TearDown can restore it; a saved nullopt
        // means it was unset.
        for (const char* name :
             {"NVC_REGISTRY", "NVC_SYSTEM_STORE_DIR", "XDG_STATE_HOME", "HOME"}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::unsetenv("NVC_REGISTRY");
        ::unsetenv("XDG_STATE_HOME");
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        ::setenv("NVC_SYSTEM_STORE_DIR", (dir_ / "system").c_str(), 1);
    }
    void TearDown() override {
        // The environment is restored before the base TearDown runs.
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        NvcregTest::TearDown();
    }

    // The values of `hive` found at `key` in one store file.
    std::vector<std::string> ValuesIn(const std::filesystem::path& file, registry::Hive hive,
                                      std::string_view key) {
        // Opens a store file directly, apart from nvcreg; a missing key gives an empty list, and a
        // store that will not open also fails the test.
        registry::Error error = 0;
        std::string message;
        auto store = registry::Store::Open(file, error, message);
        EXPECT_NE(store, nullptr) << message;
        std::vector<std::string> names;
        registry::Key k;
        std::vector<registry::Value> values;
        if (store && store->OpenKey(store->Root(hive), key, k) == ERROR_SUCCESS &&
            store->EnumValues(k, values) == ERROR_SUCCESS)
            for (const registry::Value& v : values) names.push_back(v.name);
        return names;
    }

    std::filesystem::path SystemFile() const { return dir_ / "system" / "registry.db"; }
    std::filesystem::path UserFile() const { return dir_ / "home/.local/state/nvc/registry.db"; }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(NvcregTwoStoresTest, EachHiveIsReadAndWrittenInItsOwnStore) {
    ASSERT_EQ(Run({"set", "HKLM\\Shared", "Machine", "m"}).code, kNvcregOk);
    ASSERT_EQ(Run({"set", "HKCU\\Shared", "User", "u"}).code, kNvcregOk);
    EXPECT_EQ(Run({"get", "HKLM\\Shared", "Machine"}).out, "m\n");
    EXPECT_EQ(Run({"get", "HKCU\\Shared", "User"}).out, "u\n");
    // The machine's value is not visible through HKCU.
    EXPECT_EQ(Run({"get", "HKCU\\Shared", "Machine"}).code, kNvcregFailed);
    using registry::Hive;
    EXPECT_EQ(ValuesIn(SystemFile(), Hive::LocalMachine, "Shared"),
              std::vector<std::string>{"Machine"});
    EXPECT_EQ(ValuesIn(SystemFile(), Hive::CurrentUser, "Shared"), std::vector<std::string>{});
    EXPECT_EQ(ValuesIn(UserFile(), Hive::CurrentUser, "Shared"), std::vector<std::string>{"User"});
    EXPECT_EQ(ValuesIn(UserFile(), Hive::LocalMachine, "Shared"), std::vector<std::string>{});

    // Export of everything takes each hive from its own store, values in the order written.
    ASSERT_EQ(Run({"set", "HKCU\\Shared", "Another", "a"}).code, kNvcregOk);
    // An export with no key covers both hives, root lines included, with values in the order
    // written.
    const Result all = Run({"export"});
    ASSERT_EQ(all.code, kNvcregOk) << all.err;
    EXPECT_EQ(all.out,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Shared]\r\n\"Machine\"=\"m\"\r\n\r\n"
              "[HKEY_CURRENT_USER]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Shared]\r\n\"User\"=\"u\"\r\n\"Another\"=\"a\"\r\n\r\n");
    ASSERT_EQ(Run({"delete", "HKLM\\Shared"}).code, kNvcregOk);
    ASSERT_EQ(Run({"delete", "HKCU\\Shared"}).code, kNvcregOk);
    const auto exported = dir_ / "all.reg";
    WriteFile(exported, all.out);
    ASSERT_EQ(Run({"import", exported.string()}).code, kNvcregOk);
    EXPECT_EQ(Run({"export"}).out, all.out);
    EXPECT_EQ(ValuesIn(UserFile(), Hive::CurrentUser, "Shared"),
              (std::vector<std::string>{"User", "Another"}));
}

TEST_F(NvcregTwoStoresTest, AnImportThatFailsInOneHiveChangesNeither) {
    // The user's store is damaged: the machine half of the import must not stay behind.
    std::filesystem::create_directories(UserFile().parent_path());
    // 4096 '?' bytes are not a store, so opening the user's file fails and the error must name it.
    WriteFile(UserFile(), std::string(4096, '?'));
    const auto file = dir_ / "both.reg";
    WriteFile(file,
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Half]\n\"a\"=dword:00000001\n\n"
              "[HKEY_CURRENT_USER\\Half]\n\"b\"=dword:00000002\n");
    const Result r = Run({"import", file.string()});
    EXPECT_EQ(r.code, kNvcregFailed);
    EXPECT_NE(r.err.find(UserFile().string()), std::string::npos) << r.err;
    // The machine half of the import was not kept.
    EXPECT_EQ(Run({"get", "HKLM\\Half", "a"}).code, kNvcregFailed);

    // Both stores sound, but the user's cannot take its part (as on a full disk): the machine's
    // part, written first, is undone with it.
    std::filesystem::remove(UserFile());
    // The user's store is recreated with one small value, which must survive the failed import.
    ASSERT_EQ(Run({"set", "HKCU\\Half", "small", "1"}).code, kNvcregOk);
    WriteFile(file,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Half]\r\n\"a\"=dword:00000001\r\n\r\n"
              "[HKEY_CURRENT_USER\\Half]\r\n\"big\"=hex:" +
                  registry::FormatHexBytes(std::vector<std::uint8_t>(1 << 20, 0x5A)) + "\r\n");
    {
        // Files are capped at 256 KiB (262144 bytes) while "big" holds 1 MiB (1 << 20 bytes), so
        // writing the user's part fails after the machine's part was written.
        nvc::testing::FileSizeLimit limit(256 << 10);
        EXPECT_EQ(Run({"import", file.string()}).code, kNvcregFailed);
    }
    EXPECT_EQ(Run({"get", "HKLM\\Half", "a"}).code, kNvcregFailed);
    EXPECT_EQ(Run({"get", "HKCU\\Half", "small"}).out, "1\n");
}

TEST_F(NvcregTwoStoresTest, TheUsersHiveNeedsNoSystemStore) {
    // A system store this user cannot have (its folder is a file): the user's hive still works
    // and the machine's names the file it could not open.
    WriteFile(dir_ / "system", "not a folder");
    EXPECT_EQ(Run({"set", "HKCU\\Control Panel\\Mouse", "DoubleClickSpeed", "500"}).code,
              kNvcregOk);
    EXPECT_EQ(Run({"get", "HKCU\\Control Panel\\Mouse", "DoubleClickSpeed"}).out, "500\n");
    const Result r = Run({"get", kDefault, "Sound"});
    EXPECT_EQ(r.code, kNvcregFailed);
    // The error names the system store file that could not be opened.
    EXPECT_NE(r.err.find(SystemFile().string()), std::string::npos) << r.err;
}

TEST_F(NvcregTest, ADamagedStoreIsReportedNotCrashedOn) {
    // A file of 4096 '?' bytes takes the store's place.
    WriteFile(file_, std::string(4096, '?'));
    const Result r = Run({"get", kDefault, "Sound"});
    EXPECT_EQ(r.code, kNvcregFailed);
    EXPECT_NE(r.err.find(file_.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not a database"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace nvc::tools
