#include "host/output/output_factory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace nvc::output {
namespace {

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

TEST(MakePointerOutputTest, UnknownNameGivesReason) {
    std::string error;
    const std::unique_ptr<PointerOutput> result = MakePointerOutput("xtst", {}, &error);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(error, "unknown output \"xtst\" (choose log, xtest or uinput)");
}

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

TEST(MakePointerOutputTest, NoDisplayNameAndNoDisplayVariable) {
    DisplayUnset unset;
    std::string error;
    const std::unique_ptr<PointerOutput> result = MakePointerOutput("xtest", {}, &error);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(error, "cannot open an X display: DISPLAY is not set");
}

}  // namespace
}  // namespace nvc::output
