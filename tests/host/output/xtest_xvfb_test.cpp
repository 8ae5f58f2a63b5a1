// The X pointer output against a real X server: a virtual framebuffer started for the test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "host/output/screen_mapping.h"
#include "host/output/xtest_output.h"
#include "tests/host/output/x_pointer_probe.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#if NVC_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif

extern char** environ;

namespace nvc::output {
namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr UnitRect kPrimaryUnits{0, 0, 65535, 65535};
constexpr int kStartTimeoutMs = 5000;

bool OnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view dirs(path);
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::filesystem::path dir(dirs.substr(0, colon));
        if (::access((dir / program).c_str(), X_OK) == 0) return true;
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    }
    return false;
}

// Xvfb on a display number it picks itself (-displayfd), so tests running side by side never
// race for one; the number arrives on a pipe once the server accepts connections. The server
// is always stopped, whether it came up or not.
class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const int readEnd = fds[0];
        const int writeEnd = fds[1];

        // Only the write end is inherited; the test spawns nothing else meanwhile.
        ::fcntl(writeEnd, F_SETFD, 0);
        const std::string fdText = std::to_string(writeEnd);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string screen =
            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        const char* argv[] = {"Xvfb",         "-displayfd", fdText.c_str(), "-screen", "0",
                              screen.c_str(), "-nolisten",  "tcp",          nullptr};
        const int spawned =
            posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(writeEnd);
        if (spawned != 0) pid_ = -1;
        if (pid_ > 0) display_ = ReadDisplay(readEnd);
        ::close(readEnd);
    }

    ~Xvfb() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // A bounded wait for a clean exit, then no more patience.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // ":N" once the server is up, else empty.
    const std::string& display() const { return display_; }

  private:
    static std::string ReadDisplay(int fd) {
        std::string number;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
        while (number.empty() || number.back() != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waiting{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
                return {};
            }
            char chunk[16];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0) return {};
            number.append(chunk, static_cast<std::size_t>(got));
        }
        number.pop_back();
        return ":" + number;
    }

    pid_t pid_ = -1;
    std::string display_;
};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

constexpr unsigned int kButtonMasks = Button1Mask | Button2Mask | Button3Mask;

// The buttons held, once they are `wanted` or after a bounded wait.
unsigned int AwaitButtons(Display* display, unsigned int wanted) {
    return AwaitPointer(display,
                        [&](const PointerState& p) { return (p.mask & kButtonMasks) == wanted; })
               .mask &
           kButtonMasks;
}

class XTestXvfbTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<Xvfb>();
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not come up within 5 s";
        observer_.reset(XOpenDisplay(server_->display().c_str()));
        ASSERT_NE(observer_, nullptr);
        std::string error;
        output_ = OpenXTestPointerOutput(server_->display(), &error);
        ASSERT_NE(output_, nullptr) << error;
    }

    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<Display, DisplayCloser> observer_;
    std::unique_ptr<PointerOutput> output_;
};

TEST_F(XTestXvfbTest, MoveLandsOnMappedPixel) {
    ASSERT_TRUE(output_->Deliver({0x0001, 0x0000, 32767, 32767}));
    const Pixel expected =
        MapToMonitor({0, 0, kScreenWidth, kScreenHeight}, kPrimaryUnits, 32767, 32767);
    const PointerState pointer = AwaitPointer(observer_.get(), [&](const PointerState& p) {
        return std::abs(p.x - expected.x) <= 1 && std::abs(p.y - expected.y) <= 1;
    });
    EXPECT_NEAR(pointer.x, expected.x, 1);
    EXPECT_NEAR(pointer.y, expected.y, 1);
}

TEST_F(XTestXvfbTest, ButtonsPressAndReleaseLeftAndRight) {
    struct Step {
        std::uint16_t buttonFlags;
        unsigned int heldAfter;
    };
    for (const Step& step : {Step{0x0001, Button1Mask}, Step{0x0002, 0U}, Step{0x0004, Button3Mask},
                             Step{0x0008, 0U}}) {
        ASSERT_TRUE(output_->Deliver({0x0001, step.buttonFlags, 65535, 0}));
        const PointerState pointer = AwaitPointer(observer_.get(), [&](const PointerState& p) {
            return (p.mask & kButtonMasks) == step.heldAfter && p.x == kScreenWidth - 1;
        });
        EXPECT_EQ(pointer.mask & kButtonMasks, step.heldAfter)
            << "after button flags " << step.buttonFlags;
        EXPECT_EQ(pointer.x, kScreenWidth - 1);
        EXPECT_EQ(pointer.y, 0);
    }
}

// A host killed in the middle of a drag closes its connection without a release: the X server
// keeps the button down, and the output of the next host on the display lets go of it.
TEST_F(XTestXvfbTest, ButtonsLeftHeldByAnOutputThatDiedAreReleasedByTheNext) {
    ASSERT_TRUE(output_->Deliver({0x0001, 0x0001 | 0x0004, 100, 100}));  // left and right down
    const unsigned int both = Button1Mask | Button3Mask;
    ASSERT_EQ(AwaitButtons(observer_.get(), both), both);
    output_.reset();  // the connection closes as it does when the host is killed
    EXPECT_EQ(QueryPointer(observer_.get()).mask & kButtonMasks, both)
        << "the X server no longer keeps a dead client's buttons down: nothing to release";

    std::string error;
    output_ = OpenXTestPointerOutput(server_->display(), &error);
    ASSERT_NE(output_, nullptr) << error;
    EXPECT_EQ(AwaitButtons(observer_.get(), 0), 0U);
}

// What another program holds through XTEST, and what an output released itself, is not the new
// output's to release.
TEST_F(XTestXvfbTest, ANewOutputReleasesNoButtonItsPredecessorsDidNotLeaveHeld) {
    ASSERT_TRUE(output_->Deliver({0x0001, 0x0001, 100, 100}));
    ASSERT_TRUE(output_->Deliver({0x0001, 0x0002, 100, 100}));  // a whole click
    output_.reset();
    XTestFakeButtonEvent(observer_.get(), 1, True, CurrentTime);
    XSync(observer_.get(), False);
    ASSERT_EQ(QueryPointer(observer_.get()).mask & kButtonMasks, Button1Mask);

    std::string error;
    output_ = OpenXTestPointerOutput(server_->display(), &error);
    ASSERT_NE(output_, nullptr) << error;
    // The server plays one client's requests in order: once this move has landed, whatever the
    // output sent at its start has been played too.
    ASSERT_TRUE(output_->Deliver({0x0001, 0x0000, 32767, 32767}));
    const Pixel moved =
        MapToMonitor({0, 0, kScreenWidth, kScreenHeight}, kPrimaryUnits, 32767, 32767);
    const PointerState pointer = AwaitPointer(
        observer_.get(), [&](const PointerState& p) { return p.x == moved.x && p.y == moved.y; });
    ASSERT_EQ(pointer.x, moved.x);
    EXPECT_EQ(pointer.mask & kButtonMasks, Button1Mask);
}

// With RandR the output follows the server's monitors, even ones set up after it opened: a
// 640 x 360 primary at (640, 0) with a 640 x 720 monitor left of it, whose part of the
// absolute space is (-65535, 0, 0, 131070).
TEST_F(XTestXvfbTest, ReachesEveryMonitorOfTheServersLayout) {
#if NVC_HAVE_XRANDR
    Display* display = observer_.get();
    const auto addMonitor = [&](const char* name, bool primary, MonitorRect rect) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
        monitor->name = XInternAtom(display, name, False);
        monitor->primary = primary ? True : False;
        monitor->x = rect.left;
        monitor->y = rect.top;
        monitor->width = rect.width;
        monitor->height = rect.height;
        monitor->mwidth = 160;
        monitor->mheight = 120;
        XRRSetMonitor(display, DefaultRootWindow(display), monitor);
        XFree(monitor);
    };
    addMonitor("NVC-LEFT", false, {0, 0, 640, 720});
    addMonitor("NVC-PRIMARY", true, {640, 0, 640, 360});
    XSync(display, False);

    struct Step {
        std::int32_t x, y;
        Pixel expected;
    };
    for (const Step& step :
         {Step{0, 0, {640, 0}}, Step{65535, 65535, {1279, 359}}, Step{-65535, 0, {0, 0}},
          Step{-1, 131070, {639, 719}}, Step{-32767, 65535, {320, 360}}}) {
        ASSERT_TRUE(output_->Deliver({0x0001, 0x0000, step.x, step.y}));
        const PointerState pointer = AwaitPointer(display, [&](const PointerState& p) {
            return p.x == step.expected.x && p.y == step.expected.y;
        });
        EXPECT_EQ(pointer.x, step.expected.x) << "x=" << step.x;
        EXPECT_EQ(pointer.y, step.expected.y) << "y=" << step.y;
    }
#else
    GTEST_SKIP() << "built without RandR (libxrandr-dev): the output spans the root window";
#endif
}

}  // namespace
}  // namespace nvc::output
