/*
 * Tests how a pointer output is picked and built: MakePointerOutput by name and options,
 * InWaylandSession from the environment, and DefaultPointerOutputName from whether the uinput node
 * is writable and whether a Wayland session runs. Environment variables are changed only through
 * scoped helpers whose destructors put the old values back, so one case cannot leak into the next
 * test.
 */
#include "host/output/output_factory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace nvc::output {
namespace {

// json picks the line format and log the stream written to; display is left empty because the log
// output needs none.
TEST(MakePointerOutputTest, LogWritesToGivenStreamInChosenForm) {
    for (const auto& [json, expected] :
         {std::pair{false, "flags=0x0001 buttons=0x0001 x=1 y=2 left-down\n"},
          std::pair{true,
                    "{\"flags\":1,\"buttons\":1,\"x\":1,\"y\":2,\"event\":\"left-down\"}\n"}}) {
        std::ostringstream out;
        std::string error;
        const std::unique_ptr<PointerOutput> result =
            MakePointerOutput("log", {.json = json, .log = &out, .display = {}}, &error);
        ASSERT_NE(result, nullptr) << error;
        result->Deliver({0x0001, 0x0001, 1, 2});
        EXPECT_EQ(out.str(), expected);
    }
}

// Restores an environment variable however the test ends.
class EnvironmentSet {
  public:
    // A null value unsets the variable; saved_ stays empty when the variable was unset before, so
    // the destructor unsets it again.
    EnvironmentSet(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentSet() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Kept as a pointer, not a copy: the name must outlive the object, as the string literals
    // passed here do.
    const char* name_;
    std::optional<std::string> saved_;
};

// Wayland counts when WAYLAND_DISPLAY is non-empty or XDG_SESSION_TYPE is "wayland"; DISPLAY
// alone, or an empty WAYLAND_DISPLAY, does not.
TEST(DefaultPointerOutputTest, WaylandSessionByItsCompositorOrTheLoginManager) {
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        const char* display;
        bool expected;
    };
    const Case cases[] = {
        {"wayland-0", nullptr, nullptr, true},
        {"wayland-0", "wayland", ":0", true},  // with Xwayland
        {nullptr, "wayland", ":0", true},      // a program started without the variable
        {nullptr, "x11", ":0", false},
        {"", "tty", nullptr, false},
        {nullptr, nullptr, ":0", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        // Made anew on each pass and destroyed at its end in reverse order, so each case starts
        // from the environment the test began with.
        EnvironmentSet wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        EnvironmentSet session("XDG_SESSION_TYPE", c.sessionType);
        EnvironmentSet display("DISPLAY", c.display);
        EXPECT_EQ(InWaylandSession(), c.expected) << (c.waylandDisplay ? c.waylandDisplay : "-")
                                                  << " " << (c.sessionType ? c.sessionType : "-");
    }
}

// A writable temporary file gives "uinput"; a missing node or a read-only file (0444) gives "log".
TEST(DefaultPointerOutputTest, UinputWhereItsNodeIsWritableElseLog) {
    char writable[] = "/tmp/nvc-uinput-XXXXXX";
    const int fd = ::mkstemp(writable);
    ASSERT_GE(fd, 0);
    ::close(fd);
    char readOnly[] = "/tmp/nvc-uinput-XXXXXX";
    const int ro = ::mkstemp(readOnly);
    ASSERT_GE(ro, 0);
    ::close(ro);
    ::chmod(readOnly, 0444);
    struct Case {
        const char* path;
        std::string_view expected;
    };
    std::vector<Case> cases = {{writable, "uinput"}, {"/nonexistent/uinput", "log"}};
    if (::geteuid() != 0) cases.push_back({readOnly, "log"});  // root writes every file
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultPointerOutputName(c.path, false), c.expected) << c.path;
        // A Wayland desktop's pointer moves only through the kernel device: without it the
        // host must fail to open it and say why, not log quietly.
        EXPECT_EQ(DefaultPointerOutputName(c.path, true), "uinput") << c.path;
    }
    ::unlink(writable);
    ::unlink(readOnly);
}

// The reason lists every name MakePointerOutput accepts.
TEST(MakePointerOutputTest, UnknownNameGivesReason) {
    std::string error;
    const std::unique_ptr<PointerOutput> result = MakePointerOutput("xtst", {}, &error);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(error, "unknown output \"xtst\" (choose log, xtest or uinput)");
}

// A display name that cannot be reached fails with that name quoted in the reason.
TEST(MakePointerOutputTest, UnreachableDisplayGivesReason) {
    std::string error;
    const std::unique_ptr<PointerOutput> result =
        MakePointerOutput("xtest", {.display = "/nonexistent/x-socket:0"}, &error);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(error, "cannot open X display \"/nonexistent/x-socket:0\"");
}

// Restores DISPLAY however the test ends.
class DisplayUnset {
  public:
    // Unlike EnvironmentSet it always unsets, and its destructor restores DISPLAY only if it was
    // set before.
    DisplayUnset() {
        if (const char* value = std::getenv("DISPLAY")) saved_ = value;
        ::unsetenv("DISPLAY");
    }
    ~DisplayUnset() {
        if (saved_) ::setenv("DISPLAY", saved_->c_str(), 1);
    }

  private:
    std::optional<std::string> saved_;
};

// With neither a display option nor DISPLAY, the reason must say that DISPLAY is unset rather than
// name a display.
TEST(MakePointerOutputTest, NoDisplayNameAndNoDisplayVariable) {
    DisplayUnset unset;
    std::string error;
    const std::unique_ptr<PointerOutput> result = MakePointerOutput("xtest", {}, &error);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(error, "cannot open an X display: DISPLAY is not set");
}

}  // namespace
}  // namespace nvc::output
