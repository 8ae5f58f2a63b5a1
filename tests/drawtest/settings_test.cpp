/*
 * Tests the settings module: LoadSettings and its range checks on an [OPTION] section,
 * ParseIniNumber, SaveSettings' fixed key order and one-step replacement of the file, start-up
 * state from InitialDrawingState, ReadIniValue's side effects, SettingsPath's choice of folder and
 * IsExtendedModeCommandLine. The fixture tests share a per-process temporary folder that holds
 * kSettingsFileName; SetUp makes it fresh and TearDown removes it. ScopedVariable puts the
 * environment back after the SettingsPath cases change it.
 */
#include "drawtest/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/user/profile.h"

namespace nvc::drawtest {
namespace {

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart. The remove_all call first clears
        // anything that an earlier run with the same id left behind.
        dir_ = std::filesystem::temp_directory_path() /
               ("nvc_penlab_settings_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = dir_ / kSettingsFileName;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Binary mode writes and reads the bytes as given, so the CRLF line ends that SaveSettings
    // writes can be compared exactly.
    void WriteFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string FileText() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The section header is added here so that each case lists only its keys. ExtendedMode is set
    // before loading because the accepted range of Style depends on it.
    DrawingState Load(const std::string& text, bool extended) {
        WriteFile("[OPTION]\n" + text);
        DrawingState s;
        s.ExtendedMode = extended;
        LoadSettings(path_, s);
        return s;
    }

    std::filesystem::path dir_;
    std::filesystem::path path_;
};

TEST_F(SettingsTest, LoadValidatesEveryValue) {
    struct Case {
        const char* name;
        const char* file;
        bool extended;
        std::function<void(const DrawingState&)> check;
    };
    // As the cases show: GridSize outside 5..7 becomes 6, DotSize outside 1..8 becomes 2, and Area
    // is always 6. Style keeps 0..2 only in extended mode and otherwise becomes 1. A missing or
    // zero Start turns ViewExplain on.
    const Case cases[] = {
        {"grid 4 -> 6", "GridSize=4\nStart=1\n", true, [](auto& s) { EXPECT_EQ(s.GridSize, 6); }},
        {"grid 5 kept", "GridSize=5\n", true, [](auto& s) { EXPECT_EQ(s.GridSize, 5); }},
        {"grid 7 kept", "GridSize=7\n", true, [](auto& s) { EXPECT_EQ(s.GridSize, 7); }},
        {"grid 8 -> 6", "GridSize=8\n", true, [](auto& s) { EXPECT_EQ(s.GridSize, 6); }},
        {"grid 9 -> 6", "GridSize=9\n", true, [](auto& s) { EXPECT_EQ(s.GridSize, 6); }},
        {"dot 0 -> 2", "DotSize=0\n", true, [](auto& s) { EXPECT_EQ(s.DotSize, 2); }},
        {"dot 9 -> 2", "DotSize=9\n", true, [](auto& s) { EXPECT_EQ(s.DotSize, 2); }},
        {"dot 1 kept", "DotSize=1\n", true, [](auto& s) { EXPECT_EQ(s.DotSize, 1); }},
        {"dot 8 kept", "DotSize=8\n", true, [](auto& s) { EXPECT_EQ(s.DotSize, 8); }},
        {"missing Start turns the texts on", "ViewExplain=0\n", true,
         [](auto& s) { EXPECT_TRUE(s.ViewExplain); }},
        {"Start 0 turns the texts on", "ViewExplain=0\nStart=0\n", true,
         [](auto& s) { EXPECT_TRUE(s.ViewExplain); }},
        {"Start 1 keeps ViewExplain", "ViewExplain=0\nStart=1\n", true,
         [](auto& s) { EXPECT_FALSE(s.ViewExplain); }},
        {"normal mode style 0 -> 1", "Style=0\n", false, [](auto& s) { EXPECT_EQ(s.Style, 1); }},
        {"normal mode style 2 -> 1", "Style=2\n", false, [](auto& s) { EXPECT_EQ(s.Style, 1); }},
        {"extended style 0 kept", "Style=0\n", true, [](auto& s) { EXPECT_EQ(s.Style, 0); }},
        {"extended style 2 kept", "Style=2\n", true, [](auto& s) { EXPECT_EQ(s.Style, 2); }},
        {"extended style 7 -> 1", "Style=7\n", true, [](auto& s) { EXPECT_EQ(s.Style, 1); }},
        {"extended style -1 -> 1", "Style=-1\n", true, [](auto& s) { EXPECT_EQ(s.Style, 1); }},
        {"area always 6", "Area=12\n", true, [](auto& s) { EXPECT_EQ(s.Area, 6); }},
        {"system colour", "BackColor=-2147483633\n", true,
         [](auto& s) { EXPECT_EQ(s.BackColor, kColorButtonFace); }},
        {"huge value counts as missing", "BackColor=99999999999\nDisplay=4294967296\n", true,
         [](auto& s) {
             // 99999999999 and 4294967296 do not fit in 32 bits, so these keys read as missing and
             // load as 0.
             EXPECT_EQ(s.BackColor, 0u);
             EXPECT_EQ(s.Display, 0);
         }},
        {"booleans are non-zero numbers", "ViewXY=-3\nAreaLine=0.4\nStart=1\nViewExplain=x\n", true,
         [](auto& s) {
             // -3 is non-zero, 0.4 rounds to 0 and x reads as 0. Start=1 stops ViewExplain from
             // being forced on.
             EXPECT_TRUE(s.ViewXY);
             EXPECT_FALSE(s.AreaLine);
             EXPECT_FALSE(s.ViewExplain);
         }},
        {"display as read", "Display=7\n", true, [](auto& s) { EXPECT_EQ(s.Display, 7); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(Load(c.file, c.extended));
    }
}

// Leading spaces and a sign are accepted, and reading stops at the first character that does not
// fit, so 1e9 gives 1 and 12abc gives 12. Text with no digits gives 0. A fraction rounds half to
// even: 2.5 to 2, 3.5 to 4, -2.5 to -2. A value outside the 32-bit range gives nullopt.
TEST(ParseIniNumberTest, LeadingDecimalNumberRoundedHalfToEven) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {"  -7", -7},
        {"+5", 5},
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {".5", 0},
        {"1.", 1},
        {"-", 0},
        {"1e9", 1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseIniNumber(c.text), c.value) << c.text;
}

// Keys come out in a fixed order with CRLF line ends, and Start=1 is added. Colours are written as
// decimal numbers (0xFF00FF is 16711935, 0x800080 is 8388736) and booleans as 1 or 0. Loading back
// in extended mode, with every value in range, gives the same state.
TEST_F(SettingsTest, SaveWritesTheKeysInOrderAndLoadsBackTheSameState) {
    DrawingState saved;
    saved.ExtendedMode = true;
    saved.Style = kStyleTarget;
    saved.BackColor = kColorButtonFace;
    saved.TargetColor = 0xFF00FF;
    saved.LineColor = 0x800080;
    saved.XYColor = 0xFFFFFF;
    saved.GridSize = 7;
    saved.DotSize = 3;
    saved.ViewXY = true;
    saved.AreaLine = true;
    saved.ViewExplain = false;
    saved.Display = 2;
    SaveSettings(path_, saved);
    EXPECT_EQ(FileText(),
              "[OPTION]\r\nStyle=2\r\nBackColor=-2147483633\r\nTargetColor=16711935\r\n"
              "LineColor=8388736\r\nXYColor=16777215\r\nGridSize=7\r\nDotSize=3\r\nViewXY=1\r\n"
              "AreaLine=1\r\nViewExplain=0\r\nStart=1\r\nDisplay=2\r\n");
    EXPECT_EQ(InitialDrawingState(path_, true), saved);
}

// Saving replaces the file once, with the settings and nothing else: a save that fails or is
// cut short leaves the old file, never an emptied or half-written one.
TEST_F(SettingsTest, SaveReplacesTheFileInOneStepWithOnlyTheSettings) {
    // The old file holds another section, a lower-case section and key, a comment and blank lines;
    // none of it may survive the save.
    WriteFile("[Other]\nStyle=7\n[option]\nSTYLE=0\nComment=mine\n\n\n");
    // IN_NONBLOCK makes read return -1 once the queued events are drained, which ends the loop
    // below instead of blocking it.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
              0);
    DrawingState state;
    state.Style = kStyleTarget;
    SaveSettings(path_, state);

    std::vector<std::uint32_t> changes;  // events that name the settings file
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if (e->len > 0 && std::string(e->name) == kSettingsFileName) changes.push_back(e->mask);
            // Each record is the fixed header followed by len bytes of name, so this steps to the
            // next record.
            at += sizeof(inotify_event) + e->len;
        }
    }
    ::close(watch);
    // A rename into the folder is the only change. Writing the file in place would also have shown
    // IN_MODIFY or IN_CLOSE_WRITE under its name.
    EXPECT_EQ(changes, std::vector<std::uint32_t>{IN_MOVED_TO});
    // Apart from Style, these are the values of a default DrawingState.
    EXPECT_EQ(FileText(),
              "[OPTION]\r\nStyle=2\r\nBackColor=16777215\r\nTargetColor=255\r\nLineColor=0\r\n"
              "XYColor=0\r\nGridSize=9\r\nDotSize=4\r\nViewXY=0\r\nAreaLine=0\r\nViewExplain=0\r\n"
              "Start=1\r\nDisplay=0\r\n");
}

// A file padded with blank lines up to the read limit: its settings load, and saving leaves
// only the settings, so the next start and the next save still find a file they can use.
TEST_F(SettingsTest, PaddedFileLoadsAndIsSavedAsItsSettingsOnly) {
    std::string padded = "[OPTION]\nDotSize=5\nStart=1\n";
    // The file is filled to exactly kMaxProfileFileBytes, with the settings at the front.
    padded.append(kMaxProfileFileBytes - padded.size(), '\n');
    WriteFile(padded);
    DrawingState state = InitialDrawingState(path_, true);
    EXPECT_EQ(state.DotSize, 5);
    SaveSettings(path_, state);
    // The padding is dropped. The second save and load show that the trimmed file is replaced and
    // read again.
    EXPECT_LT(FileText().size(), 1024u);
    state.DotSize = 7;
    SaveSettings(path_, state);
    EXPECT_EQ(InitialDrawingState(path_, true).DotSize, 7);
}

// A FIFO in the file's place: start-up neither waits for a writer nor reads it as settings,
// and saving leaves it alone.
TEST_F(SettingsTest, FifoInTheFilesPlaceGivesTheDefaultsWithoutWaiting) {
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    // The call runs on another thread, so a start-up that blocks on the FIFO fails the test after
    // ten seconds instead of hanging it.
    auto start = std::async(std::launch::async, [&] { return InitialDrawingState(path_, true); });
    if (start.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "start-up waits for a writer of the FIFO";
        // A writer that comes and goes lets each read of it end.
        while (start.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            ::close(::open(path_.c_str(), O_WRONLY | O_NONBLOCK));
    }
    // Nothing is taken from the FIFO, so the result equals a default state in extended mode.
    DrawingState defaults;
    defaults.ExtendedMode = true;
    EXPECT_EQ(start.get(), defaults);
    SaveSettings(path_, defaults);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The FIFO must still be in place after the save, not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SettingsTest, StartUpStateWithAndWithoutAFile) {
    // With no file, extended-mode start-up gives the defaults, and ViewExplain stays off.
    const DrawingState extended = InitialDrawingState(path_, true);
    EXPECT_EQ(extended.GridSize, 9);
    EXPECT_EQ(extended.Style, kStyleFill);
    EXPECT_EQ(extended.DotSize, 4);
    EXPECT_EQ(extended.BackColor, 0xFFFFFFu);
    EXPECT_EQ(extended.TargetColor, 0x0000FFu);
    EXPECT_FALSE(extended.ViewExplain);

    WriteFile("[OPTION]\nStyle=0\nGridSize=5\nStart=1\n");
    // In normal mode, Style=0 becomes kStyleFreeCurve, and the file's GridSize of 5 is not taken,
    // so it stays 9.
    const DrawingState normal = InitialDrawingState(path_, false);
    EXPECT_EQ(normal.Style, kStyleFreeCurve);
    EXPECT_EQ(normal.GridSize, 9);
}

TEST_F(SettingsTest, UnwritableLocationIsIgnored) {
    const auto nowhere = dir_ / "missing" / kSettingsFileName;
    // The parent folder does not exist. The save must not throw, and the read must neither find a
    // value nor create the file.
    SaveSettings(nowhere, DrawingState{});
    EXPECT_EQ(ReadIniValue(nowhere, kSettingsSection, "Style"), "");
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST_F(SettingsTest, ReadingCreatesAMissingFileEmptyAndCutsAtNul) {
    EXPECT_EQ(ReadIniValue(path_, kSettingsSection, "Style"), "");
    EXPECT_TRUE(std::filesystem::exists(path_));
    EXPECT_EQ(std::filesystem::file_size(path_), 0u);
    // The explicit length keeps the embedded NUL, which the const char* constructor would stop at.
    // The value read ends at that NUL.
    WriteFile(std::string("[OPTION]\nStyle=1\0002\n", 18));
    EXPECT_EQ(ReadIniValue(path_, kSettingsSection, "Style"), "1");
}

// An environment variable set for a test and put back as it was.
class ScopedVariable {
  public:
    // saved_ stays empty when the variable was unset, so the destructor unsets it again instead of
    // setting it to an empty string.
    explicit ScopedVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~ScopedVariable() { Set(saved_ ? saved_->c_str() : nullptr); }
    void Set(const char* value) const {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }

  private:
    // The object does not own the name, so the name must outlive it, as the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> saved_;
};

// An installed program's folder is not the user's to write: the settings then go to the user's
// configuration folder, which is made when missing.
TEST_F(SettingsTest, SettingsLiveBesideTheProgramOnlyWhenItsFolderIsWritable) {
    // Expected order: a writable program folder comes first. Otherwise an absolute XDG_CONFIG_HOME
    // is used, then HOME/.config, each with an nvc folder. With neither, the program folder is
    // used anyway.
    const std::string config = (dir_ / "config").string();
    const std::string home = (dir_ / "home").string();
    struct Case {
        const char* what;
        bool writable;
        const char* xdgConfigHome;  // nullptr: unset
        const char* home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"a writable folder", true, config.c_str(), home.c_str(), "/opt/pen/penlab.ini"},
        {"XDG_CONFIG_HOME", false, config.c_str(), home.c_str(),
         dir_ / "config" / "nvc" / "penlab.ini"},
        {"HOME without XDG_CONFIG_HOME", false, nullptr, home.c_str(),
         dir_ / "home" / ".config" / "nvc" / "penlab.ini"},
        {"a relative XDG_CONFIG_HOME is ignored", false, "rel", home.c_str(),
         dir_ / "home" / ".config" / "nvc" / "penlab.ini"},
        {"no folder of the user's", false, nullptr, nullptr, "/opt/pen/penlab.ini"},
    };
    // Both variables are saved before the first case changes them, and they are restored when the
    // test ends.
    const ScopedVariable xdg("XDG_CONFIG_HOME"), homeVariable("HOME");
    for (const Case& c : cases) {
        xdg.Set(c.xdgConfigHome);
        homeVariable.Set(c.home);
        const std::filesystem::path path = SettingsPath("/opt/pen", c.writable);
        EXPECT_EQ(path, c.expected) << c.what;
        // SettingsPath must have made the user's folder. The program folder is not checked because
        // it need not exist here.
        if (path != "/opt/pen/penlab.ini") {
            EXPECT_TRUE(std::filesystem::is_directory(path.parent_path())) << c.what;
        }
    }
}

TEST(CommandLineTest, OnlyExactlySlashIIsTheExtendedMode) {
    using Args = std::vector<std::string>;
    // Only the single argument /i counts. Upper case, padding, an extra argument or the dash form
    // do not.
    EXPECT_TRUE(IsExtendedModeCommandLine(Args{"/i"}));
    for (const Args& args : {Args{}, Args{"/I"}, Args{" /i"}, Args{"/i", "x"}, Args{"-i"}}) {
        EXPECT_FALSE(IsExtendedModeCommandLine(args));
    }
}

}  // namespace
}  // namespace nvc::drawtest
