// The X pointer output follows the desktop's layout while it stays open: on the X.Org server
// with its dummy video driver (outputs DUMMY0 to DUMMY2, started by xtest_layout_xorg.sh), the
// layout is changed with xrandr in every way a user can, and the next record must land through
// the new layout.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/output/screen_mapping.h"
#include "host/output/xtest_output.h"
#include "tests/host/output/x_pointer_probe.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace nvc::output {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Runs xrandr on $DISPLAY with `arguments`; true when it succeeded.
bool Xrandr(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>("xrandr")};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xrandr", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct LayoutChange {
    const char* what;
    std::vector<std::string> xrandr;
    std::int32_t x;
    std::int32_t y;
    Pixel expected;
};

class XTestLayoutXorgTest : public testing::Test {
  protected:
    void SetUp() override {
        observer_.reset(XOpenDisplay(nullptr));
        ASSERT_NE(observer_, nullptr) << "no X server: run this through xtest_layout_xorg.sh";
        // A 1024 x 768 primary with a 1280 x 1024 display right of it.
        ASSERT_TRUE(Xrandr({"--output", "DUMMY0", "--mode", "1024x768", "--pos", "0x0", "--primary",
                            "--output", "DUMMY1", "--mode", "1280x1024", "--pos", "1024x0",
                            "--output", "DUMMY2", "--off"}))
            << "the X server has no dummy outputs DUMMY0 to DUMMY2";
        std::string error;
        output_ = OpenXTestPointerOutput("", &error);
        ASSERT_NE(output_, nullptr) << error;
    }

    // Delivers a move to (x, y); the X pointer once it is at `expected`, or after a bounded wait.
    PointerState Move(std::int32_t x, std::int32_t y, Pixel expected) {
        EXPECT_TRUE(output_->Deliver({0x0001, 0x0000, x, y}));
        return AwaitPointer(observer_.get(), [&](const PointerState& p) {
            return p.x == expected.x && p.y == expected.y;
        });
    }

    std::unique_ptr<Display, DisplayCloser> observer_;
    std::unique_ptr<PointerOutput> output_;
};

TEST_F(XTestLayoutXorgTest, NextRecordLandsThroughTheChangedLayout) {
    const PointerState first = Move(65535, 65535, {1023, 767});
    ASSERT_EQ(first.x, 1023);
    ASSERT_EQ(first.y, 767);
    // Each change moves the pixel the record lands on, from where the layout before put it.
    const std::vector<LayoutChange> changes{
        {"a new mode", {"--output", "DUMMY0", "--mode", "800x600"}, 65535, 65535, {799, 599}},
        {"new positions",
         {"--output", "DUMMY1", "--pos", "0x0", "--output", "DUMMY0", "--pos", "1280x0"},
         0,
         0,
         {1280, 0}},
        {"a new primary output", {"--output", "DUMMY1", "--primary"}, 65535, 65535, {1279, 1023}},
        // A client's monitor over DUMMY1's left half, made the primary one ('*').
        {"a monitor set",
         {"--setmonitor", "*NVC-HALF", "640/170x1024/270+0+0", "DUMMY1"},
         65535,
         65535,
         {639, 1023}},
        {"the monitor deleted", {"--delmonitor", "NVC-HALF"}, 65535, 65535, {1279, 1023}},
        // With the primary output dark, no monitor is primary: the first one, DUMMY0, spans
        // 0..65535, and xrandr moves it to the root window's origin.
        {"the primary output turned off",
         {"--output", "DUMMY1", "--off"},
         32767,
         32767,
         {399, 299}},
    };
    for (const LayoutChange& change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_TRUE(Xrandr(change.xrandr));
        // xrandr has ended, so the server has handled its requests; once it answers a later
        // request the change's events are on the output's connection too.
        XSync(observer_.get(), False);
        const PointerState before = QueryPointer(observer_.get());
        ASSERT_FALSE(before.x == change.expected.x && before.y == change.expected.y)
            << "the change itself put the pointer where the record should";
        const PointerState pointer = Move(change.x, change.y, change.expected);
        EXPECT_EQ(pointer.x, change.expected.x);
        EXPECT_EQ(pointer.y, change.expected.y);
    }
}

}  // namespace
}  // namespace nvc::output
