// The calibration computations: the rules at their edges, then a table of synthetic panels
// whose runs are checked against a plain floating-point extrapolation of the same readings and,
// where the panel's axes are linear and separate, against the raw values the panel really has at
// the grid's nodes.
#include "utility/calibration/grid_computation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/rounding.h"
#include "utility/calibration/run_layout.h"

namespace nvc::calibration {
namespace {

constexpr std::int16_t kNine = 1;
constexpr std::int16_t kTwentyFive = 2;
constexpr std::int16_t kFour = 3;

// A run on a W x H display whose regulated rectangle is RW x RH units, with readings from
// `panel` (raw X and Y for a pixel).
RunData MakeRun(std::int16_t mode, std::int32_t w, std::int32_t h, std::int32_t rw, std::int32_t rh,
                const std::function<Point(Point)>& panel) {
    const Layout layout = MakeLayout(mode, w, h);
    RunData run{w, h, rw, rh, {}, {}};
    for (std::size_t k = 0; k < layout.count; ++k) {
        run.targets[k] = layout.targets[k];
        run.readings[k] = panel(layout.targets[k]);
    }
    return run;
}

std::int32_t UnitsX(const RunData& run, std::size_t k) {
    return rnd(static_cast<double>(run.rangeX) / (run.width - 1) * run.targets[k].x);
}
std::int32_t UnitsY(const RunData& run, std::size_t k) {
    return rnd(static_cast<double>(run.rangeY) / (run.height - 1) * run.targets[k].y);
}

// Readings equal to the targets' positions in units, shifted by `shift`.
RunData UnitRun(std::int16_t mode, std::int32_t shift) {
    RunData run = MakeRun(mode, 1024, 768, 65535, 65535, [](Point) { return Point{}; });
    for (std::size_t k = 0; k < TargetCount(mode); ++k)
        run.readings[k] = {UnitsX(run, k) + shift, UnitsY(run, k) + shift};
    return run;
}

TEST(GridComputation, IdentityLikePanelFailsOnItsZeroNode) {
    for (const std::int16_t mode : {kNine, kTwentyFive}) {
        Grid grid;
        EXPECT_EQ(ComputeForMode(mode, UnitRun(mode, 0), grid), -1) << mode;
        EXPECT_EQ(grid.x[0], 0);
    }
    // The four-point computation takes a node of 0 as it comes.
    Grid grid;
    EXPECT_EQ(Compute4(UnitRun(kFour, 0), grid), 1);
    EXPECT_EQ(grid.x[0], 0);
    EXPECT_EQ(grid.y[0], 0);
}

TEST(GridComputation, OffsetPanelGivesTheRectangleCornersShifted) {
    const RunData run = UnitRun(kNine, 100);
    Grid grid;
    ASSERT_EQ(Compute9(run, grid), 1);
    EXPECT_EQ(grid.rotation, 0);
    EXPECT_EQ((Point{grid.x[0], grid.y[0]}), (Point{100, 100}));
    EXPECT_EQ((Point{grid.x[1], grid.y[1]}), (Point{UnitsX(run, 1) + 100, 100}));
    EXPECT_EQ((Point{grid.x[2], grid.y[2]}), (Point{65535 + 100, 100}));
    EXPECT_EQ((Point{grid.x[8], grid.y[8]}), (Point{65635, 65635}));
}

TEST(GridComputation, AxisExchangeThresholds) {
    struct Case {
        std::int32_t dx, dy, rotation;
    } cases[] = {
        {20, 150, 1}, {-20, -150, 1}, {100, 500, 0}, {99, 500, 1},
        {20, 100, 0}, {20, 101, 1},   {0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AxisRotation({500, 500}, {500 + c.dx, 500 + c.dy}), c.rotation)
            << c.dx << " " << c.dy;
    }
    EXPECT_EQ(AxisRotation({std::numeric_limits<std::int32_t>::min(), 0},
                           {std::numeric_limits<std::int32_t>::max(), 500}),
              0);
}

TEST(GridComputation, ExchangedReadingsAreSwappedBeforeComputing) {
    const RunData plain = UnitRun(kNine, 100);
    RunData exchanged = plain;
    for (Point& s : exchanged.readings) s = {s.y, s.x};
    Grid a, b;
    ASSERT_EQ(Compute9(plain, a), 1);
    ASSERT_EQ(Compute9(exchanged, b), 1);
    EXPECT_EQ(b.rotation, 1);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
}

TEST(GridComputation, ThreeByThreeLeavesTheOuterPairs) {
    for (const std::int16_t mode : {kNine, kFour}) {
        Grid grid;
        grid.x.fill(777);
        grid.y.fill(-777);
        ASSERT_EQ(ComputeForMode(mode, UnitRun(mode, 100), grid), 1);
        for (std::size_t k = 9; k < kMaxTargets; ++k) {
            EXPECT_EQ(grid.x[k], 777) << k;
            EXPECT_EQ(grid.y[k], -777) << k;
        }
    }
}

TEST(GridComputation, FourPointCentreIsTheMeanOfTheMeans) {
    Grid grid;
    ASSERT_EQ(Compute4(UnitRun(kFour, 101), grid), 1);
    EXPECT_EQ(grid.x[4], rnd((grid.x[3] + grid.x[5]) / 2.0));
    EXPECT_EQ(grid.x[3], rnd((grid.x[0] + grid.x[6]) / 2.0));
    EXPECT_EQ(grid.y[4], rnd((grid.y[1] + grid.y[7]) / 2.0));
    EXPECT_EQ(grid.y[1], rnd((grid.y[0] + grid.y[2]) / 2.0));
}

// Runs that must fail, never crash or store garbage.
TEST(GridComputation, DegenerateRunsFail) {
    struct Case {
        const char* what;
        std::int16_t mode;
        std::function<void(RunData&)> spoil;
    };
    const auto huge = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {"display one pixel wide", kNine, [](RunData& r) { r.width = 1; }},
        {"display one pixel high", kTwentyFive, [](RunData& r) { r.height = 1; }},
        {"display of no size", kFour, [](RunData& r) { r.width = 0; }},
        {"equal readings along the top row", kNine,
         [](RunData& r) { r.readings[1].x = r.readings[0].x; }},
        {"equal readings down the right column", kTwentyFive,
         [](RunData& r) { r.readings[9].y = r.readings[4].y; }},
        {"slope rounding to zero", kNine, [](RunData& r) { r.readings[2].x += 200000; }},
        {"no rectangle", kNine, [](RunData& r) { r.rangeX = 0; }},
        {"units beyond 32 bits", kTwentyFive,
         [=](RunData& r) {
             r.rangeY = huge;
             r.height = 2;
         }},
        {"difference beyond 32 bits", kNine,
         [](RunData& r) {
             r.readings[0].x = std::numeric_limits<std::int32_t>::min();
             r.readings[1].x = std::numeric_limits<std::int32_t>::max();
         }},
        {"node beyond 32 bits", kNine,
         [=](RunData& r) {
             for (std::size_t k = 2; k < 9; k += 3) r.readings[k].x = huge - 10;
             for (std::size_t k = 1; k < 9; k += 3) r.readings[k].x = huge - 400;
         }},
        {"four points: equal left column", kFour,
         [](RunData& r) { r.readings[3].y = r.readings[0].y; }},
        {"four points: no span across", kFour,
         [](RunData& r) {
             r.readings[1].x = r.readings[0].x + 300;
             r.readings[2].x = r.readings[3].x - 300;
         }},
        {"four points: sum beyond 32 bits", kFour,
         [=](RunData& r) {
             for (Point& s : r.readings) s.x += huge - 70000;
         }},
        {"four points: span too wide for a slope", kFour,
         [](RunData& r) {
             r.readings[1].x += 100000;
             r.readings[2].x += 100000;
         }},
    };
    for (const Case& c : cases) {
        RunData run = UnitRun(c.mode, 100);
        c.spoil(run);
        Grid grid;
        EXPECT_EQ(ComputeForMode(c.mode, run, grid), -1) << c.what;
    }
}

// A touch beside its target gives a reading equal to a neighbour's, or past it, along the
// measured axis: the run fails, wherever in the grid that happens. A plain panel's raw X grows
// to the right and its raw Y shrinks downward.
TEST(GridComputation, AReadingNotBeyondItsNeighbourFails) {
    struct Case {
        const char* what;
        std::int16_t mode;
        std::function<void(RunData&)> spoil;
    };
    const Case cases[] = {
        {"7 reads as 6 across", kTwentyFive, [](RunData& r) { r.readings[7].x = r.readings[6].x; }},
        {"12 reads as 11 across", kTwentyFive,
         [](RunData& r) { r.readings[12].x = r.readings[11].x; }},
        {"18 reads as 17 across", kTwentyFive,
         [](RunData& r) { r.readings[18].x = r.readings[17].x; }},
        {"12 reads as 7 down", kTwentyFive, [](RunData& r) { r.readings[12].y = r.readings[7].y; }},
        {"12 left of 11", kTwentyFive, [](RunData& r) { r.readings[12].x = r.readings[11].x - 3; }},
        {"17 above 12", kTwentyFive, [](RunData& r) { r.readings[17].y = r.readings[12].y + 3; }},
        {"nine points: 4 right of 5", kNine,
         [](RunData& r) { r.readings[4].x = r.readings[5].x + 3; }},
        {"nine points: 4 below 7", kNine,
         [](RunData& r) { r.readings[4].y = r.readings[7].y - 3; }},
    };
    for (const Case& c : cases) {
        RunData run = MakeRun(c.mode, 1024, 768, 65535, 65535, [](Point t) {
            return Point{rnd(121 + 801 * t.x / 1023.0), rnd(891 - 754 * t.y / 767.0)};
        });
        Grid grid;
        ASSERT_EQ(ComputeForMode(c.mode, run, grid), 1) << c.what;
        c.spoil(run);
        EXPECT_EQ(ComputeForMode(c.mode, run, grid), -1) << c.what;
    }
}

// Exact grids where the edges' slopes are not 1, so that every step of the rounding shows: the
// panel reads 500 + 24 x and 30000 - 20 y at pixel (x, y) of a 1024 x 768 primary display.
TEST(GridComputation, ExactGridsWithSlopesOtherThanOne) {
    struct Case {
        std::int16_t mode;
        std::vector<std::int32_t> columns;  // CalibX of each column, the same in every row
        std::vector<std::int32_t> rows;     // CalibY of each row
    };
    const Case cases[] = {
        // The top edge runs from 3267 units at raw 1724 to 62332 at raw 23852: 59065 units
        // over 22128 raw, 2.67 rounded to 3. CalibX0 = rnd(1724 - 3267 / 3) = 635 (with the
        // slope unrounded it would be 500). Down the left edge 58272 units over -13640 raw,
        // -4.27 rounded to -4: CalibY0 = rnd(29140 - 3674 / -4) = 30058 (30000 unrounded).
        // The middle nodes are the means.
        {kFour, {635, 12778, 24920}, {30058, 22330, 14603}},
        // First column to second: 13645 units over 5112 raw, slope 3: CalibX0 =
        // rnd(1532 - 2755 / 3) = 614; CalibX4 = rnd(24044 + (65535 - 62844) / 3) = 24941. Top
        // row to second: 13414 units over -3140 raw, slope -4: CalibY0 = rnd(29300 - 2991 /
        // -4) = 30048. The inner nodes are the readings.
        {kTwentyFive, {614, 6644, 12788, 18932, 24941}, {30048, 26160, 22320, 18480, 14614}},
    };
    for (const Case& c : cases) {
        const RunData run = MakeRun(c.mode, 1024, 768, 65535, 65535, [](Point t) {
            return Point{500 + 24 * t.x, 30000 - 20 * t.y};
        });
        Grid grid;
        ASSERT_EQ(ComputeForMode(c.mode, run, grid), 1) << c.mode;
        const std::size_t n = c.columns.size();
        for (std::size_t k = 0; k < n * n; ++k) {
            EXPECT_EQ(grid.x[k], c.columns[k % n]) << c.mode << " node " << k;
            EXPECT_EQ(grid.y[k], c.rows[k / n]) << c.mode << " node " << k;
        }
    }
}

// --- Synthetic panels ---

// A panel's raw reading at a fraction (fx, fy) of the display, as exact values.
struct RawModel {
    const char* name;
    std::function<void(double fx, double fy, double& x, double& y)> at;
    // Raw X follows the horizontal position alone and raw Y the vertical one, linearly.
    bool separable;
    std::int32_t rotation;
};

double Bow(double f) {
    return f + 4.0 * 0.06 * f * (1.0 - f);
}

const RawModel kPanels[] = {
    {"affine",
     [](double fx, double fy, double& x, double& y) {
         x = 121 + 801 * fx;
         y = 891 - 754 * fy;
     },
     true, 0},
    {"sheared",
     [](double fx, double fy, double& x, double& y) {
         x = 150 + 780 * fx + 40 * fy;
         y = 880 - 740 * fy + 30 * fx;
     },
     false, 0},
    {"bowed",
     [](double fx, double fy, double& x, double& y) {
         x = 121 + 801 * Bow(fx);
         y = 891 - 754 * Bow(fy);
     },
     false, 0},
    {"exchanged",
     [](double fx, double fy, double& x, double& y) {
         x = 891 - 754 * fy;
         y = 121 + 801 * fx;
     },
     true, 1},
    {"inverted",
     [](double fx, double fy, double& x, double& y) {
         x = 922 - 801 * fx;
         y = 137 + 754 * fy;
     },
     true, 0},
    {"exchanged and bowed",
     [](double fx, double fy, double& x, double& y) {
         x = 891 - 754 * Bow(fy);
         y = 121 + 801 * Bow(fx);
     },
     false, 1},
};

struct Screen {
    std::int32_t w, h, rw, rh;
};

// The grid as a plain extrapolation in real numbers: targets at their exact unit positions,
// slopes not rounded, means not rounded.
void Reference(std::int16_t mode, const RunData& run, bool exchange, double (&x)[25],
               double (&y)[25]) {
    const std::size_t count = TargetCount(mode);
    double u[25], v[25], sx[25], sy[25];
    for (std::size_t k = 0; k < count; ++k) {
        u[k] = static_cast<double>(run.rangeX) * run.targets[k].x / (run.width - 1);
        v[k] = static_cast<double>(run.rangeY) * run.targets[k].y / (run.height - 1);
        sx[k] = exchange ? run.readings[k].y : run.readings[k].x;
        sy[k] = exchange ? run.readings[k].x : run.readings[k].y;
    }
    // The value at `to` on the line through (a, fa) and (b, fb).
    const auto line = [](double a, double fa, double b, double fb, double to) {
        return fa + (to - a) * (fb - fa) / (b - a);
    };
    if (mode == kFour) {
        const double rw = run.rangeX, rh = run.rangeY;
        x[0] = line(u[0], sx[0], u[1], sx[1], 0);
        x[2] = line(u[0], sx[0], u[1], sx[1], rw);
        x[6] = line(u[3], sx[3], u[2], sx[2], 0);
        x[8] = line(u[3], sx[3], u[2], sx[2], rw);
        y[0] = line(v[0], sy[0], v[3], sy[3], 0);
        y[6] = line(v[0], sy[0], v[3], sy[3], rh);
        y[2] = line(v[1], sy[1], v[2], sy[2], 0);
        y[8] = line(v[1], sy[1], v[2], sy[2], rh);
        for (double* p : {x, y}) {
            p[1] = (p[0] + p[2]) / 2;
            p[7] = (p[6] + p[8]) / 2;
            p[3] = (p[0] + p[6]) / 2;
            p[5] = (p[2] + p[8]) / 2;
            p[4] = (p[3] + p[5]) / 2;
        }
        return;
    }
    const std::size_t n = mode == kNine ? 3 : 5;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t c = k % n, r = k / n;
        x[k] = c == 0       ? line(u[k], sx[k], u[k + 1], sx[k + 1], 0)
               : c == n - 1 ? line(u[k - 1], sx[k - 1], u[k], sx[k], run.rangeX)
                            : sx[k];
        y[k] = r == 0       ? line(v[k], sy[k], v[k + n], sy[k + n], 0)
               : r == n - 1 ? line(v[k - n], sy[k - n], v[k], sy[k], run.rangeY)
                            : sy[k];
    }
}

TEST(GridComputation, SyntheticPanelsMatchAPlainExtrapolation) {
    const Screen screens[] = {
        {1024, 768, 65535, 65535}, {800, 600, 65535, 65535}, {1280, 1024, 81919, 87380}};
    for (const RawModel& panel : kPanels) {
        for (const Screen& s : screens) {
            for (const std::int16_t mode : {kNine, kTwentyFive, kFour}) {
                const std::string what = std::string(panel.name) + " " + std::to_string(s.w) + "x" +
                                         std::to_string(s.h) + " mode " + std::to_string(mode);
                const RunData run = MakeRun(mode, s.w, s.h, s.rw, s.rh, [&](Point t) {
                    double x = 0, y = 0;
                    panel.at(t.x / (s.w - 1.0), t.y / (s.h - 1.0), x, y);
                    return Point{rnd(x), rnd(y)};
                });
                Grid grid;
                ASSERT_EQ(ComputeForMode(mode, run, grid), 1) << what;
                EXPECT_EQ(grid.rotation, panel.rotation) << what;
                double rx[25], ry[25];
                Reference(mode, run, panel.rotation == 1, rx, ry);
                // Whole-unit slopes and rounded target positions move an extrapolated node by
                // a fraction of a raw unit; the four-point means add their own halves.
                const double tolerance = mode == kFour ? 1.5 : 1.0;
                const std::size_t count = mode == kTwentyFive ? 25 : 9;
                const std::size_t n = mode == kTwentyFive ? 5 : 3;
                for (std::size_t k = 0; k < count; ++k) {
                    EXPECT_NEAR(grid.x[k], rx[k], tolerance) << what << " node " << k;
                    EXPECT_NEAR(grid.y[k], ry[k], tolerance) << what << " node " << k;
                    if (!panel.separable) continue;
                    // Such a panel's grid is its true raw value at the node, up to the
                    // readings' own rounding carried out to the edge. (A sheared panel's
                    // border nodes keep the inner readings' other coordinate.)
                    double tx = 0, ty = 0;
                    panel.at(static_cast<double>(k % n) / (n - 1),
                             static_cast<double>(k / n) / (n - 1), tx, ty);
                    if (panel.rotation == 1) std::swap(tx, ty);
                    EXPECT_NEAR(grid.x[k], tx, 2.0) << what << " node " << k;
                    EXPECT_NEAR(grid.y[k], ty, 2.0) << what << " node " << k;
                }
            }
        }
    }
}

TEST(RunLayout, TargetsAndOrderAt1024x768) {
    const Layout nine = MakeLayout(kNine, 1024, 768);
    ASSERT_EQ(nine.count, 9u);
    const Point visited[] = {{51, 43},  {512, 43}, {973, 43},  {973, 384}, {512, 384},
                             {51, 384}, {51, 725}, {512, 725}, {973, 725}};
    for (std::size_t step = 0; step < 9; ++step)
        EXPECT_EQ(nine.targets[static_cast<std::size_t>(nine.order[step])], visited[step]) << step;

    const Layout four = MakeLayout(kFour, 1024, 768);
    ASSERT_EQ(four.count, 4u);
    const Point corners[] = {{51, 43}, {973, 43}, {973, 725}, {51, 725}};
    for (std::size_t step = 0; step < 4; ++step)
        EXPECT_EQ(four.targets[static_cast<std::size_t>(four.order[step])], corners[step]);
    EXPECT_EQ(MakeLayout(0, 1024, 768).count, 4u);

    const Layout many = MakeLayout(kTwentyFive, 1024, 768);
    ASSERT_EQ(many.count, 25u);
    const std::int32_t columns[] = {43, 256, 512, 768, 981};
    const std::int32_t rows[] = {35, 192, 384, 576, 733};
    for (std::size_t k = 0; k < 25; ++k)
        EXPECT_EQ(many.targets[k], (Point{columns[k % 5], rows[k / 5]})) << k;
    const std::int16_t order[] = {0,  1,  2,  3,  4,  9,  8,  7,  6,  5,  10, 11, 12,
                                  13, 14, 19, 18, 17, 16, 15, 20, 21, 22, 23, 24};
    for (std::size_t step = 0; step < 25; ++step) EXPECT_EQ(many.order[step], order[step]) << step;
}

TEST(RunLayout, TargetSizes) {
    const TargetSize at1024 = TargetSizeFor(1024, 768);
    EXPECT_EQ(at1024.outerRadius, 10);
    EXPECT_EQ(at1024.innerRadius, 5);
    EXPECT_EQ(at1024.halfWidth, 18);
    EXPECT_EQ(at1024.halfHeight, 14);
    const TargetSize at800 = TargetSizeFor(800, 600);
    EXPECT_EQ(at800.outerRadius, 10);
    EXPECT_EQ(at800.innerRadius, 5);
    const TargetSize at2048 = TargetSizeFor(2048, 1536);
    EXPECT_EQ(at2048.outerRadius, 20);
    EXPECT_EQ(at2048.innerRadius, 10);
}

}  // namespace
}  // namespace nvc::calibration
