#include "tools/nvcreg/nvcreg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/registry_names.h"
#include "tests/support/registry_fixture.h"

namespace nvc::tools {
namespace {

const std::string kService = "HKLM\\" + std::string(kServiceKeyPath);
const std::string kDefault = kService + std::string(kDefaultSubkey);
const std::string kDevice = kService + std::string(kDeviceSubkeyPrefix) + "5&1a2b3c4d&0&1";

struct Result {
    int code;
    std::string out;
    std::string err;
};

class NvcregTest : public registry::testing::StoreFolder {
  protected:
    void SetUp() override {
        StoreFolder::SetUp();
        ::setenv("NVC_REGISTRY", file_.c_str(), 1);
    }

    static Result Run(std::vector<std::string> args) {
        std::vector<std::string_view> views(args.begin(), args.end());
        std::ostringstream out, err;
        const int code = RunNvcreg(views, out, err);
        return {code, out.str(), err.str()};
    }

    void WriteFile(const std::filesystem::path& path, std::string_view text) {
        std::ofstream(path, std::ios::binary) << text;
    }
};

TEST_F(NvcregTest, UsageErrorsExitWithTwoAndOneLine) {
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
    EXPECT_EQ(Run({"delete", kDevice, "Missing"}).code, kNvcregFailed);
    EXPECT_EQ(Run({"delete", kDevice, "id"}).code, kNvcregOk);
    EXPECT_EQ(Run({"get", kDevice, "ID"}).code, kNvcregFailed);
    EXPECT_EQ(Run({"delete", kService}).code, kNvcregOk);
    EXPECT_EQ(Run({"export", kDevice}).code, kNvcregFailed);
    EXPECT_EQ(Run({"delete", kService}).code, kNvcregFailed);
    r = Run({"get", "HKCR\\x", "v"});
    EXPECT_EQ(r.code, kNvcregFailed);
    EXPECT_NE(r.err.find("invalid key path"), std::string::npos) << r.err;
}

TEST_F(NvcregTest, ExportImportRoundTripOfTheCommonAndOneDeviceKey) {
    // The common key with all of its values, and one device key with its full settings.
    std::int32_t n = 1;
    for (const std::string_view name : kCommonValueNames)
        ASSERT_EQ(
            Run({"set", kDefault, std::string(name), std::to_string(n++), "--type", "dword"}).code,
            kNvcregOk);
    ASSERT_EQ(Run({"set", kDefault, std::string(kModeValueName), "0", "--type", "dword"}).code,
              kNvcregOk);
    for (std::size_t i = kCommonSettingCount; i < kDeviceSettingsSlots; ++i)
        ASSERT_EQ(Run({"set", kDevice, std::string(kDeviceSettingsNames[i]),
                       std::to_string(-static_cast<int>(i) * 1000), "--type", "dword"})
                      .code,
                  kNvcregOk);
    ASSERT_EQ(Run({"set", kDevice, std::string(kDeviceIdValue), "P\\1\""}).code, kNvcregOk);

    const Result first = Run({"export", kService});
    ASSERT_EQ(first.code, kNvcregOk) << first.err;
    EXPECT_TRUE(
        first.out.starts_with("Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services"
                              "\\NvcTmRsUsb]\n"));
    for (const std::string_view line :
         {"[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb\\Default]\n",
          "\"SoundFrequency\"=dword:00000005\n",
          "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb\\USB#5&1a2b3c4d&0&"
          "1]\n",
          "\"CalibX0\"=dword:ffffd508\n", "\"ID\"=\"P\\\\1\\\"\"\n"})
        EXPECT_NE(first.out.find(line), std::string::npos) << line;

    const auto exported = dir_ / "service.reg";
    WriteFile(exported, first.out);
    ASSERT_EQ(Run({"delete", kService}).code, kNvcregOk);
    const Result import = Run({"import", exported.string()});
    ASSERT_EQ(import.code, kNvcregOk) << import.err;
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

TEST_F(NvcregTest, ADamagedStoreIsReportedNotCrashedOn) {
    WriteFile(file_, std::string(4096, '?'));
    const Result r = Run({"get", kDefault, "Sound"});
    EXPECT_EQ(r.code, kNvcregFailed);
    EXPECT_NE(r.err.find(file_.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not a database"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace nvc::tools
