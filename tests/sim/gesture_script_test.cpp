/*
 * Checks ParseGestureScript, which turns script text into a screen size and a list of steps or a
 * ScriptError. Also checks ReadGestureScriptFile, which reads a script file of up to
 * kLargestScriptBytes. Parse errors name the 1-based line and the fault; faults of the whole
 * script carry no line.
 */
#include "sim/gesture_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace nvc::sim {
namespace {

// Returns the parsed script. On an error it records a failure with the error text and returns an
// empty script, so the test goes on.
GestureScript Parsed(std::string_view text) {
    auto result = ParseGestureScript(text);
    if (auto* e = std::get_if<ScriptError>(&result)) ADD_FAILURE() << e->Text();
    auto* s = std::get_if<GestureScript>(&result);
    return s ? *s : GestureScript{};
}

// A wait may come before screen; comments after #, blank lines, tabs, leading spaces and CR LF
// endings are all accepted.
TEST(GestureScript, ParsesEveryCommandWithCommentsBlankLinesAndCrLf) {
    GestureScript s = Parsed(
        "# demo\r\n"
        "wait 5\n"
        "screen 1024 768   # the primary display\n"
        "\n"
        "  tap 512\t384\r\n"
        "hold 0 767 2000\n"
        "drag 100 100 1023 300 500\n"
        "wait 0");
    EXPECT_EQ(s.width, 1024u);
    EXPECT_EQ(s.height, 768u);
    using K = GestureKind;
    // Each step holds its kind, start x and y, end x and y, and ms. Tap and hold repeat their
    // point as the end, wait carries zeros, and tap lasts kTapMs.
    std::vector<GestureStep> want{
        {K::Wait, 0, 0, 0, 0, 5},        {K::Tap, 512, 384, 512, 384, kTapMs},
        {K::Hold, 0, 767, 0, 767, 2000}, {K::Drag, 100, 100, 1023, 300, 500},
        {K::Wait, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(s.steps, want);
}

TEST(GestureScript, BadLinesNameTheLineAndTheFault) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Command names are case-sensitive; screen sizes lie in 1..32767 and points in 0..size-1;
    // numbers are plain decimal digits with no sign. A time too long to read is reported before
    // its range is checked; wait may be 0, but hold and drag need at least 1 ms. Unprintable bytes
    // are shown as \x escapes, and long names are cut to 20 characters followed by an ellipsis.
    const Case cases[] = {
        {"screen 10 10\ntapp 1 1", "line 2: unknown command 'tapp'"},
        {"screen 10 10\nTAP 1 1", "line 2: unknown command 'TAP'"},
        {"tap 1 1\nscreen 10 10", "line 1: 'tap' before 'screen'"},
        {"screen 10 10\nscreen 20 20", "line 2: 'screen' given twice"},
        {"screen 10", "line 1: 'screen' takes 2 numbers (width height), got 1"},
        {"screen 0 10", "line 1: width 0 is outside 1..32767"},
        {"screen 10 40000", "line 1: height 40000 is outside 1..32767"},
        {"screen 10 10\ntap 1", "line 2: 'tap' takes 2 numbers (x y), got 1"},
        {"screen 10 10\ntap 1 2 3", "line 2: 'tap' takes 2 numbers (x y), got 3"},
        {"screen 10 10\nwait", "line 2: 'wait' takes 1 number (ms), got 0"},
        {"screen 10 10\ndrag 1 1 2 2", "line 2: 'drag' takes 5 numbers (x0 y0 x1 y1 ms), got 4"},
        {"screen 10 10\ntap 10 5", "line 2: x 10 is outside 0..9"},
        {"screen 10 10\ndrag 1 1 2 10 5", "line 2: y 10 is outside 0..9"},
        {"screen 10 10\ntap -1 5", "line 2: '-1' is not a whole number"},
        {"screen 10 10\ntap 1.5 5", "line 2: '1.5' is not a whole number"},
        {"screen 10 10\ntap 0x3 5", "line 2: '0x3' is not a whole number"},
        {"screen 10 10\nwait 99999999999", "line 2: time '99999999999' is too large"},
        {"screen 10 10\nwait 3600001", "line 2: time 3600001 is outside 0..3600000"},
        {"screen 10 10\nhold 1 1 0", "line 2: time 0 is outside 1..3600000"},
        {"screen 10 10\ndrag 1 1 2 2 0", "line 2: time 0 is outside 1..3600000"},
        {"screen 10 10\n\x01\xff 1", "line 2: unknown command '\\x01\\xff'"},
        {"screen 10 10\nabcdefghijklmnopqrstuvwxyz",
         "line 2: unknown command 'abcdefghijklmnopqrst...'"},
        {"", "the script has no 'screen' line"},
        {"wait 10\n# only a comment", "the script has no 'screen' line"},
    };
    for (const Case& c : cases) {
        auto result = ParseGestureScript(c.text);
        auto* e = std::get_if<ScriptError>(&result);
        ASSERT_NE(e, nullptr) << c.text;
        EXPECT_EQ(e->Text(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace nvc::sim

namespace nvc::sim {
namespace {

// Gives each test process its own temporary folder, named by its process id, and removes it
// afterwards.
class ScriptFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("nvc-script-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // Writes a file of the given number of '#' bytes and returns its path.
    std::string Write(const std::string& name, std::size_t bytes) {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, '#');
        return path.string();
    }
    std::filesystem::path folder_;
};

TEST_F(ScriptFile, ReadsUpToTheLimitAndRefusesWhatIsNoScript) {
    const std::string atLimit = Write("at-limit", kLargestScriptBytes);
    const std::string overLimit = Write("over-limit", kLargestScriptBytes + 1);
    // The message for the oversized files names 1048576, the value of kLargestScriptBytes; a file
    // exactly at the limit is read, and one byte more is refused.
    const struct {
        std::string path;
        const char* error;  // nullptr: read
    } cases[] = {
        {atLimit, nullptr},
        {overLimit, "larger than 1048576 bytes"},
        {"/dev/zero", "larger than 1048576 bytes"},  // no size to trust, no end
        {folder_.string(), "is a directory"},
        {(folder_ / "missing").string(), "cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = ReadGestureScriptFile(c.path);
        if (c.error == nullptr) {
            ASSERT_TRUE(std::holds_alternative<std::string>(result));
            EXPECT_EQ(std::get<std::string>(result).size(), kLargestScriptBytes);
        } else {
            ASSERT_TRUE(std::holds_alternative<ScriptError>(result));
            const std::string text = std::get<ScriptError>(result).Text();
            // Every error names the file's path and its fault.
            EXPECT_NE(text.find(c.path), std::string::npos) << text;
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace nvc::sim
