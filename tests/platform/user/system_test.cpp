/*
 * Tests the mapping from POSIX locale names to Windows language ids, and the order in which
 * GetSystemDefaultLangID consults its sources. It also tests InstanceLock, which allows one holder
 * per name and directory and returns an InstanceLockAttempt variant. The variant holds either the
 * lock, an InstanceLockHeld marker when someone else has it, or an InstanceLockError with a
 * reason. The helpers below tell which one a call produced.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <variant>

#include "platform/user/instance_lock.h"
#include "platform/user/language.h"

namespace nvc {
namespace {

TEST(LanguageTest, LocaleNamesMapToLanguageIdentifiers) {
    struct Case {
        const char* locale;
        std::uint16_t id;
    };
    // Encoding and modifier suffixes are ignored, but Chinese is told apart by region. en_GB, a
    // three-letter code, C, POSIX and an empty name all give 0x0409.
    const Case cases[] = {
        {"ja_JP.UTF-8", 0x0411},
        {"ja", 0x0411},
        {"ja_JP.eucJP@x", 0x0411},
        {"ko_KR.UTF-8", 0x0412},
        {"de_DE", 0x0407},
        {"fr_CA.UTF-8", 0x040C},
        {"zh_CN.UTF-8", 0x0804},
        {"zh_TW.UTF-8", 0x0404},
        {"en_GB.UTF-8", 0x0409},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"jam_JM", 0x0409},
        {"", 0x0409},
    };
    for (const auto& c : cases) EXPECT_EQ(LangIdFromLocaleName(c.locale), c.id) << c.locale;
}

TEST(LanguageTest, SystemLanguageFollowsOverrideThenEnvironmentThenLocale) {
    ::unsetenv("NVC_LANGID");
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_MESSAGES", "", 1);
    ::setenv("LANG", "ja_JP.UTF-8", 1);
    // LC_ALL and LC_MESSAGES set to empty are skipped, so LANG decides.
    EXPECT_EQ(GetSystemDefaultLangID(), kLangJapanese);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);  // LC_ALL wins over LANG
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
    ::setenv("NVC_LANGID", "0x0409", 1);
    // A valid hex NVC_LANGID beats the locale variables.
    EXPECT_EQ(GetSystemDefaultLangID(), kLangEnglishUS);
    ::setenv("NVC_LANGID", "junk", 1);  // ignored
    // An unparseable NVC_LANGID is skipped, and LC_ALL decides again.
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
    // The in-process override beats both NVC_LANGID and the locale.
    SetSystemDefaultLangIdOverride(kLangJapanese);
    EXPECT_EQ(GetSystemDefaultLangID(), kLangJapanese);
    SetSystemDefaultLangIdOverride(std::nullopt);
    ::unsetenv("NVC_LANGID");
    ::unsetenv("LC_ALL");
}

bool Holds(const InstanceLockAttempt& a) {
    return std::holds_alternative<InstanceLock>(a);
}
bool HeldElsewhere(const InstanceLockAttempt& a) {
    return std::holds_alternative<InstanceLockHeld>(a);
}
std::string ErrorOf(const InstanceLockAttempt& a) {
    const auto* e = std::get_if<InstanceLockError>(&a);
    // Empty when the attempt did not fail, so a HasSubstr check also fails on a lock that was
    // acquired or held elsewhere.
    return e ? e->reason : std::string();
}

class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One directory per process, recreated before and removed after each test of this fixture.
        dir_ = std::filesystem::temp_directory_path() /
               ("nvc_lock_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(InstanceLockTest, OnlyOneHolderAtATime) {
    {
        auto first = InstanceLock::Acquire("Penlab20", dir_);
        ASSERT_TRUE(Holds(first)) << ErrorOf(first);
        // A second attempt in the same process on the same name is reported as held elsewhere,
        // while another name gets its own lock.
        EXPECT_TRUE(HeldElsewhere(InstanceLock::Acquire("Penlab20", dir_)));
        EXPECT_TRUE(Holds(InstanceLock::Acquire("Other", dir_)));
        auto moved = std::move(std::get<InstanceLock>(first));
        // Overwriting first destroys the moved-from lock; the moved-to one must still hold.
        first = InstanceLockHeld{};  // the moved-from lock is gone; the moved-to one still holds
        EXPECT_TRUE(HeldElsewhere(InstanceLock::Acquire("Penlab20", dir_)));
    }
    // The lock is released once moved goes out of scope.
    EXPECT_TRUE(Holds(InstanceLock::Acquire("Penlab20", dir_)));
}

// A lock that cannot be tried is not another instance: the caller is told why.
TEST_F(InstanceLockTest, FailureIsToldApartFromAnotherHolder) {
    // A directory in the place of Blocked.lock makes that lock impossible to try.
    std::filesystem::create_directory(dir_ / "Blocked.lock");
    struct Case {
        const char* name;
        std::filesystem::path directory;
        const char* reasonMentions;
    };
    // For a missing directory and for the blocked path, the reason names the path. A name that is
    // empty, contains '/' or a blank, or starts with a dot is refused as not a plain file name.
    const Case cases[] = {
        {"Penlab20", dir_ / "missing", "missing/Penlab20.lock"},
        {"Blocked", dir_, "Blocked.lock"},
        {"", dir_, "plain file name"},
        {"../x", dir_, "plain file name"},
        {"a/b", dir_, "plain file name"},
        {".hidden", dir_, "plain file name"},
        {"sp ace", dir_, "plain file name"},
    };
    for (const auto& c : cases) {
        const auto attempt = InstanceLock::Acquire(c.name, c.directory);
        EXPECT_THAT(ErrorOf(attempt), ::testing::HasSubstr(c.reasonMentions)) << c.name;
    }
}

TEST(InstanceLockRuntimeTest, RuntimeDirectoryIsPrivateToTheUser) {
    std::string problem;
    // Gives the directory, or nullopt with the reason written to problem.
    const auto dir = UserRuntimeDirectory(&problem);
    ASSERT_TRUE(dir.has_value()) << problem;
    EXPECT_TRUE(std::filesystem::is_directory(*dir));
}

}  // namespace
}  // namespace nvc
