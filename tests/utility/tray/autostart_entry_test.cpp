// The autostart entry: where it goes, how its Exec line quotes the program, writing and removing
// it, and the system-wide logon entry the package installs being one the program would write.
#include "utility/tray/autostart_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace nvc::tray {
namespace {

class AutostartEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/nvc-autostart-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(AutostartEntryTest, EntryFollowsXdgConfigHomeOrHome) {
    EXPECT_EQ(AutostartEntryPath(), dir_ / "config/autostart/Nelvacorde2.desktop");
    // A relative folder is no valid setting: the default under HOME applies.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(AutostartEntryPath(), dir_ / "home/.config/autostart/Nelvacorde2.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartEntryPath(), dir_ / "home/.config/autostart/Nelvacorde2.desktop");
    ::unsetenv("HOME");
    EXPECT_EQ(AutostartEntryPath(), std::filesystem::path());
    EXPECT_FALSE(MirrorAutostartEntry("/usr/bin/Nelvacorde2", {"/mon"}));
}

struct ExecCase {
    const char* program;
    std::vector<std::string> options;
    const char* exec;
};

TEST(DesktopExecValue, QuotesTheProgramAndEscapesWhatTheLauncherWouldRead) {
    const ExecCase cases[] = {
        {"/usr/bin/Nelvacorde2", {"/mon"}, R"("/usr/bin/Nelvacorde2" /mon)"},
        {"/usr/bin/Nelvacorde2", {"/mon", "/mouse"}, R"("/usr/bin/Nelvacorde2" /mon /mouse)"},
        {"/opt/my tools/Nelvacorde2", {"/mon"}, R"("/opt/my tools/Nelvacorde2" /mon)"},
        // Inside the quotation marks " ` $ \ take a backslash; the string value's own escape
        // then doubles every backslash, and % is doubled so it is no field code.
        {R"(/opt/a"b`c$d\e/Nelvacorde2)", {}, R"("/opt/a\\"b\\`c\\$d\\\\e/Nelvacorde2")"},
        // A path the launcher could not find as written runs through the shell, spelled in
        // printf's escapes.
        {"/opt/100%/Nelvacorde2",
         {"/mon"},
         R"(/bin/sh -c "exec \\"\\$(printf '/opt/100\\\\045/Nelvacorde2')\\" \\"\\$@\\"" sh /mon)"},
        {"/opt/caf\xe9 x/Nelvacorde2",
         {},
         R"(/bin/sh -c "exec \\"\\$(printf '/opt/caf\\\\351\\\\040x/Nelvacorde2')\\" \\"\\$@\\"" sh)"},
        {"/opt/tab\there/Nelvacorde2", {}, R"("/opt/tab\there/Nelvacorde2")"},
    };
    for (const ExecCase& c : cases)
        EXPECT_EQ(DesktopExecValue(c.program, c.options), c.exec) << c.program;
}

TEST_F(AutostartEntryTest, MirrorWritesTheEntryAndRemovesItWithoutOptions) {
    const auto entry = dir_ / "config/autostart/Nelvacorde2.desktop";
    ASSERT_TRUE(MirrorAutostartEntry("/opt/nvc/Nelvacorde2", {"/mon", "/mouse"}));
    const std::string text = Read(entry);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"/opt/nvc/Nelvacorde2\" /mon /mouse\n"), std::string::npos)
        << text;
    ASSERT_TRUE(MirrorAutostartEntry("/opt/nvc/Nelvacorde2", {"/mon"}));
    EXPECT_NE(Read(entry).find("\nExec=\"/opt/nvc/Nelvacorde2\" /mon\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(entry.string() + ".part"));
    ASSERT_TRUE(MirrorAutostartEntry("/opt/nvc/Nelvacorde2", {}));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(MirrorAutostartEntry("/opt/nvc/Nelvacorde2", {})) << "nothing left to remove";
}

// The written entry launched the way a desktop session's autostart launches it (GLib, through
// `gio launch`), from folders whose names the launcher reads in different ways: the program
// must start with the options as its arguments.
TEST_F(AutostartEntryTest, EntryLaunchesTheProgramFromAnyFolder) {
    if (std::system("command -v gio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    const std::filesystem::path record = dir_ / "arguments";
    const std::string folders[] = {"plain",
                                   "my tools",
                                   "100%",
                                   "a\"b'c",
                                   "back\\slash$x`y`",
                                   "\xc3\x9c"
                                   "berall",
                                   "caf\xe9",
                                   "tab\there"};
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const std::filesystem::path program = dir_ / folder / "Nelvacorde2";
        std::filesystem::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > " << record.native()
                               << "\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::filesystem::remove(record);
        ASSERT_TRUE(MirrorAutostartEntry(program, {"/mon", "/mouse"}));
        const std::filesystem::path entry = dir_ / "config/autostart/Nelvacorde2.desktop";
        ASSERT_EQ(std::system(("gio launch '" + entry.native() + "'").c_str()), 0) << Read(entry);
        // The launcher does not wait for the program.
        for (int i = 0; i < 100 && Read(record).empty(); ++i) ::usleep(50'000);
        EXPECT_EQ(Read(record), program.native() + "|/mon|/mouse|") << Read(entry);
    }
}

TEST_F(AutostartEntryTest, EntryThatCannotBeWrittenFailsAndLeavesNoPart) {
    // The autostart folder's place is taken by a file.
    std::filesystem::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config/autostart") << "x";
    EXPECT_FALSE(MirrorAutostartEntry("/opt/nvc/Nelvacorde2", {"/mon"}));
    // A folder where the entry should be: the entry cannot replace it.
    std::filesystem::remove(dir_ / "config/autostart");
    std::filesystem::create_directories(dir_ / "config/autostart/Nelvacorde2.desktop/x");
    EXPECT_FALSE(MirrorAutostartEntry("/opt/nvc/Nelvacorde2", {"/mon"}));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "config/autostart/Nelvacorde2.desktop.part"));
}

TEST(RunningProgramPath, IsThisTestsOwnFile) {
    const std::filesystem::path path = RunningProgramPath();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "utility_tray_test");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

// The package's logon entry sits beside the user's own (another file name, so neither hides the
// other) and must read as one the program writes: the same keys, the same Exec quoting.
TEST(InstalledLogonEntry, IsTheEntryTheProgramWritesForLogon) {
    std::ifstream in(NVC_LOGON_ENTRY_TEMPLATE);
    ASSERT_TRUE(in) << NVC_LOGON_ENTRY_TEMPLATE;
    std::stringstream text;
    text << in.rdbuf();
    std::string installed = text.str();
    const std::string placeholder = "@NVC_BINDIR@";
    const auto at = installed.find(placeholder);
    ASSERT_NE(at, std::string::npos);
    installed.replace(at, placeholder.size(), "/usr/bin");
    EXPECT_EQ(installed, AutostartEntryText("/usr/bin/Nelvacorde2", {"/logon"}));
    EXPECT_NE(std::filesystem::path(NVC_LOGON_ENTRY_TEMPLATE).stem().string(), kAutostartFileName);
}

}  // namespace
}  // namespace nvc::tray
