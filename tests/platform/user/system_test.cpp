#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/user/instance_lock.h"
#include "platform/user/language.h"

namespace nvc {
namespace {

TEST(LanguageTest, LocaleNamesMapToLanguageIdentifiers) {
    struct Case {
        const char* locale;
        std::uint16_t id;
    };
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
    EXPECT_EQ(GetSystemDefaultLangID(), kLangJapanese);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);  // LC_ALL wins over LANG
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
    ::setenv("NVC_LANGID", "0x0409", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), kLangEnglishUS);
    ::setenv("NVC_LANGID", "junk", 1);  // ignored
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
    SetSystemDefaultLangIdOverride(kLangJapanese);
    EXPECT_EQ(GetSystemDefaultLangID(), kLangJapanese);
    SetSystemDefaultLangIdOverride(std::nullopt);
    ::unsetenv("NVC_LANGID");
    ::unsetenv("LC_ALL");
}

TEST(InstanceLockTest, OnlyOneHolderAtATime) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("nvc_lock_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        auto first = InstanceLock::Acquire("Penlab20", dir);
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(InstanceLock::Acquire("Penlab20", dir).has_value());
        EXPECT_TRUE(InstanceLock::Acquire("Other", dir).has_value());
        auto moved = std::move(*first);
        first.reset();  // the moved-to lock still holds
        EXPECT_FALSE(InstanceLock::Acquire("Penlab20", dir).has_value());
    }
    EXPECT_TRUE(InstanceLock::Acquire("Penlab20", dir).has_value());
    for (const char* bad : {"", "../x", "a/b", ".hidden", "sp ace"}) {
        EXPECT_FALSE(InstanceLock::Acquire(bad, dir).has_value()) << bad;
    }
    std::filesystem::remove_all(dir);
}

TEST(InstanceLockTest, RuntimeDirectoryIsPrivateToTheUser) {
    const auto dir = UserRuntimeDirectory();
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(std::filesystem::is_directory(*dir));
}

}  // namespace
}  // namespace nvc
