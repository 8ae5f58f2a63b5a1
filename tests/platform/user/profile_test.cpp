/*
 * Tests the INI profile functions GetPrivateProfileStringA, WritePrivateProfileStringA and
 * ReplacePrivateProfile on a file in a per-test temporary directory. Reading follows Windows rules
 * for case, trimming, quotes and defaults, and it copes with junk bytes and oversized files.
 * Writing keeps key order and produces CRLF line ends. It refuses input that would corrupt the
 * file, and on failure it leaves the old file with no temporary beside it. Writing through a
 * symlink keeps the link and the target's permissions.
 */
#include "platform/user/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"

namespace nvc {
namespace {

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Named by process id and test name, so parallel runs and successive tests never share
        // files.
        dir_ = std::filesystem::temp_directory_path() /
               ("nvc_profile_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes anything left from an earlier run before the test starts.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "test.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void WriteFile(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string FileText() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Reads into a 64-byte buffer and builds the string from the returned count. A missing key
    // shows only through the fallback, which defaults to "dflt".
    std::string Get(const char* section, const char* key, const char* fallback = "dflt") {
        std::array<char, 64> buffer{};
        const auto n = GetPrivateProfileStringA(section, key, fallback, buffer.data(),
                                                std::uint32_t(buffer.size()), path_.c_str());
        return std::string(buffer.data(), n);
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(ProfileTest, ReadsValuesByWindowsRules) {
    WriteFile(
        "; comment\r\n"
        "[Other]\r\nStyle=9\r\n"
        "[ option ]\r\n"
        "Style = 2 \r\n"
        "backcolor=16777215\n"
        "Quoted=\"  spaced  \"\r\n"
        "NoValue\r\n"
        "Empty=\r\n"
        "Style=7\r\n"
        "Eq=a=b\r\n"
        "[Next]\r\nDotSize=3\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Style appears twice in [option]; the first, "2", wins over the later "7", and Style=9 under
    // [Other] is never seen.
    const Case cases[] = {
        {"OPTION", "Style", "2"},             // section and key without regard to case, trimmed
        {"option", "BACKCOLOR", "16777215"},  // LF-only line ends
        {"OPTION", "Quoted", "  spaced  "},   // one pair of quotes removed, inside kept
        {"OPTION", "Empty", ""},
        {"OPTION", "Eq", "a=b"},        // value after the first "="
        {"OPTION", "NoValue", "dflt"},  // a line without "=" is no key
        {"OPTION", "DotSize", "dflt"},  // keys of the next section are not this one's
        {"Missing", "Style", "dflt"},
        {"Next", "DotSize", "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
}

TEST_F(ProfileTest, MissingFileNullArgumentsAndSmallBuffersGiveDefinedResults) {
    // A null default reads as empty, and a null section still yields the default.
    EXPECT_EQ(Get("OPTION", "Style", "  pad  "), "  pad");  // default without trailing blanks
    EXPECT_EQ(Get("OPTION", "Style", nullptr), "");
    EXPECT_EQ(Get(nullptr, "Style"), "dflt");
    EXPECT_FALSE(std::filesystem::exists(path_));  // reading never creates the file

    WriteFile("[S]\nK=abcdef\n");
    std::array<char, 4> small{'x', 'x', 'x', 'x'};
    // With room for 4 chars, "abcdef" is cut to "abc" plus a terminator and 3 is returned; the 'x'
    // fill shows the terminator was written.
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", small.data(), 4, path_.c_str()), 3u);
    EXPECT_STREQ(small.data(), "abc");
    // A zero size or a null buffer copies nothing and returns 0.
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", small.data(), 0, path_.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", nullptr, 4, path_.c_str()), 0u);
}

TEST_F(ProfileTest, BinaryJunkReadsWithoutFault) {
    std::string junk;
    // 131 is odd, so the 4096 bytes cycle through every byte value 16 times.
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    WriteFile("[S]\nK=1\0\xff[\n=\n" + junk);
    // The value may run on into the junk, so only its first character is compared.
    EXPECT_EQ(Get("S", "K").substr(0, 1), "1");
    EXPECT_EQ(Get("S", "Nope"), "dflt");
}

TEST_F(ProfileTest, WritesKeysInOrderAndReplacesInPlace) {
    ASSERT_NE(WritePrivateProfileStringA("OPTION", "Style", "1", path_.c_str()), 0);
    ASSERT_NE(WritePrivateProfileStringA("OPTION", "BackColor", "-2147483633", path_.c_str()), 0);
    ASSERT_NE(WritePrivateProfileStringA("OPTION", "DotSize", "4", path_.c_str()), 0);
    // A missing file is created, and the keys appear in write order under one header, each line
    // ending in CRLF.
    EXPECT_EQ(FileText(), "[OPTION]\r\nStyle=1\r\nBackColor=-2147483633\r\nDotSize=4\r\n");

    ASSERT_NE(WritePrivateProfileStringA("option", "BACKCOLOR", "0", path_.c_str()), 0);
    // Section and key match without regard to case. The line keeps its place but takes the new
    // spelling of the key, while the header keeps its own.
    EXPECT_EQ(FileText(), "[OPTION]\r\nStyle=1\r\nBACKCOLOR=0\r\nDotSize=4\r\n");
}

TEST_F(ProfileTest, NewKeysGoToTheEndOfTheirSectionAndNewSectionsToTheEnd) {
    WriteFile("; kept\n[A]\nx=1\n\n[B]\ny=2\n");
    ASSERT_NE(WritePrivateProfileStringA("A", "z", "3", path_.c_str()), 0);
    ASSERT_NE(WritePrivateProfileStringA("C", "w", "4", path_.c_str()), 0);
    // z goes after x but before the blank line that ends [A], and [C] goes after the last section.
    // The comment survives, and every LF line end is rewritten as CRLF.
    EXPECT_EQ(FileText(), "; kept\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n[C]\r\nw=4\r\n");
}

TEST_F(ProfileTest, RefusesWritesThatWouldBreakTheFileOrCannotBeDone) {
    WriteFile("[S]\nK=1\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // A line break in a value or key, '=' in a key, ']' in a section, an empty key and any null
    // argument are each refused with 0.
    const Case cases[] = {
        {"S", "K", "1\n[Evil]"}, {"S", "K=", "1"},    {"S]", "K", "1"},    {"S", "", "1"},
        {"S", "K\r", "1"},       {nullptr, "K", "1"}, {"S", nullptr, "1"}, {"S", "K", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, path_.c_str()), 0);
    }
    // No refused write touches the file, which still has its LF line ends.
    EXPECT_EQ(FileText(), "[S]\nK=1\n");

    const auto nowhere = (dir_ / "missing-dir" / "x.ini").string();
    // A missing parent directory makes the write return 0.
    EXPECT_EQ(WritePrivateProfileStringA("S", "K", "1", nowhere.c_str()), 0);
}

using nvc::testing::FileSizeLimit;

TEST_F(ProfileTest, AFailedWriteLeavesTheFileAsItWas) {
    const std::string old = "; settings\r\n[S]\r\nK=1\r\n";
    WriteFile(old);
    {
        // The 8-byte limit is smaller than the new text, so the write cannot finish.
        const FileSizeLimit limit(8);
        EXPECT_EQ(WritePrivateProfileStringA("S", "K", "2", path_.c_str()), 0);
    }
    EXPECT_EQ(FileText(), old);
    EXPECT_EQ(Files(), std::vector<std::string>{"test.ini"});  // no temporary file left

    // Repeats with no file at all; the failed write must not leave even an empty one.
    std::filesystem::remove(path_);
    {
        const FileSizeLimit limit(8);
        EXPECT_EQ(WritePrivateProfileStringA("S", "K", "2", path_.c_str()), 0);
    }
    EXPECT_TRUE(Files().empty());  // not even an empty file
}

TEST_F(ProfileTest, ReplacingWritesOnlyTheValuesAllOrNothing) {
    // The existing file has a comment, other sections, a lowercase [option] and an extra key.
    WriteFile("; dropped\n[Other]\nStyle=9\n[option]\nstyle=0\nExtra=x\n\n\n\n[Last]\nk=v\n");
    const ProfileValue values[] = {{"Style", "1"}, {"BackColor", "5"}, {"DotSize", "4"}};
    // Everything else is dropped: the file becomes just [OPTION] with the three values in the
    // given order.
    ASSERT_NE(ReplacePrivateProfile("OPTION", values, path_.c_str()), 0);
    const std::string written = "[OPTION]\r\nStyle=1\r\nBackColor=5\r\nDotSize=4\r\n";
    EXPECT_EQ(FileText(), written);

    const ProfileValue oneBad[] = {{"Style", "2"}, {"Bad=Key", "1"}};
    // One bad key or one null value fails the whole call, and the file keeps the previous
    // replacement.
    EXPECT_EQ(ReplacePrivateProfile("OPTION", oneBad, path_.c_str()), 0);
    const ProfileValue nullValue[] = {{"Style", "2"}, {"DotSize", nullptr}};
    EXPECT_EQ(ReplacePrivateProfile("OPTION", nullValue, path_.c_str()), 0);
    EXPECT_EQ(FileText(), written);
}

// The file is replaced, not rewritten: what pointed at it and who may read it must stay.
TEST_F(ProfileTest, ReplacingTheFileKeepsItsLinkAndPermissions) {
    WriteFile("[S]\nK=1\n");
    ::chmod(path_.c_str(), 0640);
    const auto link = dir_ / "link.ini";
    // The write goes through link.ini, a relative link to test.ini.
    std::filesystem::create_symlink("test.ini", link);
    ASSERT_NE(WritePrivateProfileStringA("S", "K", "2", link.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(FileText(), "[S]\r\nK=2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The new text reaches the target with mode 0640 kept, and the link stays a link.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only the link and its target remain; no temporary file is left.
    EXPECT_EQ(Files(), (std::vector<std::string>{"link.ini", "test.ini"}));
}

TEST_F(ProfileTest, OversizedFileIsReadInPartAndNeverRewritten) {
    std::string big = "[S]\nK=1\n";
    // The 8-byte header plus kMaxProfileFileBytes filler puts the file just over the limit.
    big.append(kMaxProfileFileBytes, 'x');
    WriteFile(big);
    // The key near the start is still found.
    EXPECT_EQ(Get("S", "K"), "1");
    // A write that would need the old text is refused, and the size is unchanged.
    EXPECT_EQ(WritePrivateProfileStringA("S", "K", "2", path_.c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(path_), big.size());
    // Replacing needs nothing of the old text.
    const ProfileValue value{"K", "2"};
    ASSERT_NE(ReplacePrivateProfile("S", std::span(&value, 1), path_.c_str()), 0);
    EXPECT_EQ(FileText(), "[S]\r\nK=2\r\n");
}

}  // namespace
}  // namespace nvc
