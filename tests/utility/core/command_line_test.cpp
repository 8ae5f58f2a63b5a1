// The option table for a first and a second start.
#include "utility/core/command_line.h"

#include <gtest/gtest.h>

namespace nvc::core {
namespace {

// `secondKeys` is what SecondInstanceKeys must give for the joined line. The three flags are the
// expected FirstActivationActions fields.
struct OptionCase {
    std::vector<std::string> arguments;
    std::vector<std::int32_t> secondKeys;
    bool show, buttonWindow, hide;
};

class OptionTableTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTableTest, FirstAndSecondInstance) {
    const OptionCase& c = GetParam();
    // Each case first joins its arguments and then parses the joined line, as the program does.
    const std::string line = CommandLineFromArguments(c.arguments);
    EXPECT_EQ(SecondInstanceKeys(line), c.secondKeys) << line;
    const StartupActions a = FirstActivationActions(line);
    EXPECT_EQ(a.showMainWindow, c.show) << line;
    EXPECT_EQ(a.showButtonWindow, c.buttonWindow) << line;
    EXPECT_EQ(a.hideMainWindow, c.hide) << line;
}

// Options match anywhere and in any case: "x/LogOnx" still counts as /logon. /mon alone sends no
// key but hides the main window.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionTableTest,
    ::testing::Values(OptionCase{{}, {kVkF5}, true, false, false},
                      OptionCase{{"/mouse"}, {kVkF6}, false, true, true},
                      OptionCase{{"/MOUSE"}, {kVkF6}, false, true, true},
                      OptionCase{{"/mon"}, {}, false, false, true},
                      OptionCase{{"/logon"}, {kVkF7}, false, false, false},
                      OptionCase{{"/mon", "/mouse", "/logon"}, {kVkF6, kVkF7}, false, true, true},
                      OptionCase{{"x/LogOnx"}, {kVkF7}, false, false, false},
                      // A blank argument is a command line, but a blank one for the first start.
                      OptionCase{{" "}, {}, true, false, false}));

TEST(CommandLine, JoinsArgumentsOnly) {
    EXPECT_EQ(CommandLineFromArguments({"/mon", "/mouse"}), "/mon /mouse");
    EXPECT_EQ(Trim("  /mon "), "/mon");
    // An empty needle is found in any text; a needle longer than the text never is.
    EXPECT_TRUE(ContainsNoCase("abc", ""));
    EXPECT_FALSE(ContainsNoCase("/mo", "/mon"));
}

}  // namespace
}  // namespace nvc::core
