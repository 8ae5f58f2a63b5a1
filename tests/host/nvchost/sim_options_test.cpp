// The simulated panels' raw-model options as nvchost and "sim plug" take them.
#include "host/nvchost/sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nvc::host {
namespace {

// With --sim-invert-x, "200:3000" gives offset 3200 (200 + 3000) and span -3000; the y range
// "100:900" keeps offset 100 and span 900.
TEST(SimModelOptions, ShapeTheRawModel) {
    SimModelOptions o;
    const std::vector<std::string> args = {
        "--sim-x",        "200:3000",  "--sim-invert-x", "--sim-y",     "100:900",
        "--sim-exchange", "--sim-bow", "-0.05",          "--sim-noise", "3",
        "--sim-seed",     "42",        "--sim-rate",     "1000"};
    ASSERT_EQ(ParseSimModelOptions(args, o), std::nullopt);
    const sim::RawModelConfig m = o.Model();
    EXPECT_EQ(m.x.offset, 3200);
    EXPECT_EQ(m.x.span, -3000);
    EXPECT_EQ(m.y.offset, 100);
    EXPECT_EQ(m.y.span, 900);
    EXPECT_TRUE(m.exchangeAxes);
    EXPECT_DOUBLE_EQ(m.bow, -0.05);
    EXPECT_EQ(m.noise, 3);
    EXPECT_EQ(m.seed, 42u);
    EXPECT_EQ(o.reportsPerSecond, 1000u);

    // An inverted axis reads its ends the other way round; with exchanged axes the X channel
    // follows the vertical position.
    sim::RawModelConfig quiet = m;
    // Noise and bow are turned off so the reads below are exact.
    quiet.noise = 0;
    quiet.bow = 0;
    sim::RawModel model(quiet);
    // The X channel follows the second coordinate: 3200 at 0 and 3200 - 3000 = 200 at 1; the Y
    // channel follows the first, 100 + 900 = 1000 at 1.
    EXPECT_EQ(model.Read({0, 0}).x, 3200);
    EXPECT_EQ(model.Read({0, 1}).x, 200);
    EXPECT_EQ(model.Read({1, 0}).y, 1000);

    SimModelOptions plain;
    // No arguments leave the model's and panel's defaults in place.
    EXPECT_EQ(ParseSimModelOptions({}, plain), std::nullopt);
    EXPECT_EQ(plain.Model().x.offset, sim::RawModelConfig{}.x.offset);
    EXPECT_EQ(plain.reportsPerSecond, sim::PanelConfig{}.reportsPerSecond);
}

TEST(SimModelOptions, BadValuesAreNamed) {
    // Each list's first entry is the option the error must name; the lists include missing values,
    // a range with no colon, a zero span, non-numbers, out-of-range values, non-integers and an
    // unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {"--sim-x"},           {"--sim-x", "100"},     {"--sim-x", "100:0"},
        {"--sim-y", "a:b"},    {"--sim-bow", "0.3"},   {"--sim-bow", "nan"},
        {"--sim-noise", "-1"}, {"--sim-noise", "1.5"}, {"--sim-seed", "99999999999"},
        {"--sim-rate", "0"},   {"--sim-rate", "1001"}, {"--sim-rate", "2.5"},
        {"--sim-wobble"},
    };
    for (const auto& args : bad) {
        SimModelOptions o;
        const auto problem = ParseSimModelOptions(args, o);
        ASSERT_TRUE(problem.has_value()) << args[0];
        EXPECT_NE(problem->find(args[0]), std::string::npos) << *problem;
    }
}

TEST(SimModelOptions, OtherOptionsAreLeftToTheCaller) {
    const std::vector<std::string> args = {"--sim", "1", "--sim-bow", "0.1"};
    SimModelOptions o;
    std::string error;
    std::size_t i = 0;
    // An option the parser does not know returns false and leaves the index where it was.
    EXPECT_FALSE(TakeSimModelOption(args, i, o, error));
    EXPECT_EQ(i, 0u);
    i = 2;
    // After "--sim-bow" and its value are taken, the index is left on the value, 3, not past it.
    EXPECT_TRUE(TakeSimModelOption(args, i, o, error));
    EXPECT_EQ(i, 3u);
    EXPECT_TRUE(error.empty());
    EXPECT_DOUBLE_EQ(o.raw.bow, 0.1);
}

}  // namespace
}  // namespace nvc::host
