// The kernel pointer device's axes for a desktop of several displays, and what a desktop that
// maps an absolute pointer's axes across all its displays then does with the driver's units.
// The device itself cannot be made here without /dev/uinput; these are the ranges it is
// created with.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/output/screen_mapping.h"
#include "host/output/uinput_output.h"

namespace nvc::output {
namespace {

struct SpanCase {
    const char* name;
    std::vector<UnitRect> displays;
    UnitRect expected;
};

class DesktopSpanTest : public testing::TestWithParam<SpanCase> {};

TEST_P(DesktopSpanTest, AxesSpanEveryDisplay) {
    const UnitRect span = DesktopSpan(GetParam().displays);
    EXPECT_EQ(span, GetParam().expected);
    const auto axes = UinputAxes(span);
    EXPECT_EQ(axes[0].code, ABS_X);
    EXPECT_EQ(axes[0].absinfo.minimum, GetParam().expected.left);
    EXPECT_EQ(axes[0].absinfo.maximum, GetParam().expected.right);
    EXPECT_EQ(axes[1].code, ABS_Y);
    EXPECT_EQ(axes[1].absinfo.minimum, GetParam().expected.top);
    EXPECT_EQ(axes[1].absinfo.maximum, GetParam().expected.bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DesktopSpanTest,
    testing::Values(
        // Before any session told its desktop: the primary alone, as an absolute mouse has it.
        SpanCase{"NoneTold", {}, {0, 0, 65535, 65535}},
        SpanCase{"PrimaryOnly", {{0, 0, 65535, 65535}}, {0, 0, 65535, 65535}},
        SpanCase{
            "RightOf", {{0, 0, 65535, 65535}, {65535, 0, 147454, 87380}}, {0, 0, 147454, 87380}},
        SpanCase{
            "LeftOf", {{-81919, 0, 0, 87380}, {0, 0, 65535, 65535}}, {-81919, 0, 65535, 87380}},
        SpanCase{"LeftOfAndBelow",
                 {{0, 0, 65535, 65535}, {-81919, 0, 0, 87380}, {0, 65535, 51199, 116734}},
                 {-81919, 0, 65535, 116734}},
        // A smaller display beside the primary does not shrink the primary's part.
        SpanCase{"SmallerAbove", {{10000, -30000, 40000, 0}}, {0, -30000, 65535, 65535}}),
    [](const testing::TestParamInfo<SpanCase>& info) { return info.param.name; });

// A desktop maps an absolute pointer's axes over the box around all its displays:
// pixel = box start + (value - minimum) * box size / (maximum - minimum + 1).
std::int32_t DesktopPixel(std::int32_t value, std::int32_t minimum, std::int32_t maximum,
                          std::int32_t boxStart, std::int32_t boxSize) {
    return boxStart +
           static_cast<std::int32_t>(std::floor((static_cast<double>(value) - minimum) * boxSize /
                                                (static_cast<double>(maximum) - minimum + 1)));
}

// Where the utility puts a display's pixel in the absolute space (a calibration target, for
// one): the display's part, from its first to its last pixel.
std::int32_t UtilityUnits(std::int32_t first, std::int32_t last, std::int32_t pixel,
                          std::int32_t pixels) {
    return first + static_cast<std::int32_t>(
                       std::lround(static_cast<double>(last - first) / (pixels - 1) * pixel));
}

// Every display's first, middle and last pixels, as the utility gives them to a panel on it,
// land within a pixel of themselves on a 1024 x 768 primary with a 1280 x 1024 display left of
// it and an 800 x 600 one below it.
TEST(DesktopSpanTest, EachDisplaysPixelsLandOnThemAcrossTheWholeDesktop) {
    const std::vector<MonitorRect> monitors{
        {1280, 0, 1024, 768}, {0, 0, 1280, 1024}, {1280, 768, 800, 600}};
    std::vector<UnitRect> displays;
    for (const MonitorRect& m : monitors) displays.push_back(RegulatedRect(m, monitors[0]));
    const UnitRect span = DesktopSpan(displays);
    const MonitorRect box{0, 0, 2304, 1368};
    for (std::size_t d = 0; d < monitors.size(); ++d) {
        const MonitorRect& m = monitors[d];
        for (const std::int32_t x : {0, m.width / 2, m.width - 1}) {
            for (const std::int32_t y : {0, m.height / 2, m.height - 1}) {
                const std::int32_t ux =
                    UtilityUnits(displays[d].left, displays[d].right, x, m.width);
                const std::int32_t uy =
                    UtilityUnits(displays[d].top, displays[d].bottom, y, m.height);
                EXPECT_NEAR(DesktopPixel(ux, span.left, span.right, box.left, box.width),
                            m.left + x, 1)
                    << "display " << d << " pixel " << x << ", " << y;
                EXPECT_NEAR(DesktopPixel(uy, span.top, span.bottom, box.top, box.height), m.top + y,
                            1)
                    << "display " << d << " pixel " << x << ", " << y;
            }
        }
    }
}

}  // namespace
}  // namespace nvc::output
