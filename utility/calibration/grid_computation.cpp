#include "utility/calibration/grid_computation.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include "common/rounding.h"
#include "common/setting_values.h"

namespace nvc::calibration {
namespace {

using Value = std::optional<std::int32_t>;

// a - b, or nothing when the difference leaves 32 bits.
Value Sub(std::int32_t a, std::int32_t b) {
    const std::int64_t d = std::int64_t{a} - b;
    if (d < std::numeric_limits<std::int32_t>::min() ||
        d > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(d);
}

// rnd((a + b) / 2) with the sum taken in 32 bits first.
Value Mean(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = std::int64_t{a} + b;
    if (sum < std::numeric_limits<std::int32_t>::min() ||
        sum > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return RndChecked(static_cast<double>(sum) / 2.0);
}

// Units per raw unit along an edge, rounded to a whole number; nothing for coinciding readings
// or a slope that rounds to 0.
Value Slope(std::int32_t units, std::int32_t raw) {
    if (raw == 0) return std::nullopt;
    const Value m = RndChecked(static_cast<double>(units) / raw);
    if (!m || *m == 0) return std::nullopt;
    return m;
}

// The raw value `units` before (lead) or after (trail) a reading `s` along a slope `m`.
Value Before(std::int32_t s, std::int32_t units, std::int32_t m) {
    return RndChecked(s - static_cast<double>(units) / m);
}
Value After(std::int32_t s, std::int32_t units, std::int32_t m) {
    return RndChecked(s + static_cast<double>(units) / m);
}

// The run's readings in the screen's axes, and each target's position in units of the
// regulated rectangle from its top-left corner.
struct Prepared {
    std::array<Point, kMaxTargets> s{};
    std::array<std::int32_t, kMaxTargets> u{};
    std::array<std::int32_t, kMaxTargets> v{};
};

std::optional<Prepared> Prepare(const RunData& run, std::size_t count, Grid& grid) {
    if (run.width <= 1 || run.height <= 1) return std::nullopt;
    grid.rotation = AxisRotation(run.readings[0], run.readings[1]);
    Prepared p;
    const double perPixelX = static_cast<double>(run.rangeX) / (run.width - 1);
    const double perPixelY = static_cast<double>(run.rangeY) / (run.height - 1);
    for (std::size_t k = 0; k < count; ++k) {
        const Point r = run.readings[k];
        p.s[k] = (grid.rotation & 1) ? Point{r.y, r.x} : r;
        const Value u = RndChecked(perPixelX * run.targets[k].x);
        const Value v = RndChecked(perPixelY * run.targets[k].y);
        if (!u || !v) return std::nullopt;
        p.u[k] = *u;
        p.v[k] = *v;
    }
    return p;
}

// Whether every reading of an n x n run lies beyond the one before it along its row on X and
// down its column on Y, all rows stepping the same way as the top row's first pair and all
// columns as the left column's. The driver finds a point's cell by the grid's lines in that
// order, and an inner node takes its reading as it is: one equal to its neighbour or past it
// (a touch beside its target) would fold a cell onto nothing or inside out.
bool Ordered(const std::array<Point, kMaxTargets>& s, std::size_t n) {
    const auto step = [](std::int32_t from, std::int32_t to) {
        return (std::int64_t{to} > from) - (std::int64_t{to} < from);
    };
    const int across = step(s[0].x, s[1].x);
    const int down = step(s[0].y, s[n].y);
    if (across == 0 || down == 0) return false;
    for (std::size_t line = 0; line < n; ++line) {
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (step(s[line * n + i].x, s[line * n + i + 1].x) != across) return false;
            if (step(s[i * n + line].y, s[(i + 1) * n + line].y) != down) return false;
        }
    }
    return true;
}

// The 3 x 3 and 5 x 5 computations: inner nodes are the readings, border nodes extrapolate
// each reading to the edge along its own row's or column's slope.
std::int32_t ComputeSquare(const RunData& run, Grid& grid, std::size_t n, std::size_t vFrom,
                           std::size_t vTo) {
    const std::size_t count = n * n;
    const auto prepared = Prepare(run, count, grid);
    if (!prepared) return -1;
    const auto& [s, u, v] = *prepared;
    if (!Ordered(s, n)) return -1;
    const Value dU = Sub(u[1], u[0]);
    const Value dV = Sub(v[vTo], v[vFrom]);
    if (!dU || !dV) return -1;
    // A border node: the reading `here` carried to the edge along the slope to its inner
    // neighbour; `first` for the left column or top row.
    const auto border = [](std::int32_t here, std::int32_t neighbour, bool first,
                           std::int32_t units, std::int32_t at, std::int32_t range) -> Value {
        const Value delta = first ? Sub(neighbour, here) : Sub(here, neighbour);
        const Value slope = delta ? Slope(units, *delta) : std::nullopt;
        if (!slope) return std::nullopt;
        if (first) return Before(here, at, *slope);
        const Value rest = Sub(range, at);
        return rest ? After(here, *rest, *slope) : std::nullopt;
    };
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t c = k % n;
        const std::size_t r = k / n;
        grid.x[k] = s[k].x;
        if (c == 0 || c == n - 1) {
            const Value x =
                border(s[k].x, c == 0 ? s[k + 1].x : s[k - 1].x, c == 0, *dU, u[k], run.rangeX);
            if (!x) return -1;
            grid.x[k] = *x;
        }
        grid.y[k] = s[k].y;
        if (r == 0 || r == n - 1) {
            const Value y =
                border(s[k].y, r == 0 ? s[k + n].y : s[k - n].y, r == 0, *dV, v[k], run.rangeY);
            if (!y) return -1;
            grid.y[k] = *y;
        }
        // The driver reads a grid whose node holds 0 as no calibration at all.
        if (grid.x[k] == 0 || grid.y[k] == 0) return -1;
    }
    return 1;
}

// One edge of the four-point computation: the two nodes at the ends of the edge through two
// readings a and b (a before b), the first `lead` units before a, the second `trail` units
// after b.
struct Ends {
    std::int32_t first = 0;
    std::int32_t second = 0;
};
std::optional<Ends> Edge(std::int32_t a, std::int32_t b, std::int32_t units, std::int32_t lead,
                         std::int32_t trail) {
    const Value delta = Sub(b, a);
    const Value slope = delta ? Slope(units, *delta) : std::nullopt;
    if (!slope) return std::nullopt;
    const Value first = Before(a, lead, *slope);
    const Value second = After(b, trail, *slope);
    if (!first || !second) return std::nullopt;
    return Ends{*first, *second};
}

}  // namespace

std::int32_t AxisRotation(Point s0, Point s1) {
    if (std::llabs(std::int64_t{s0.x} - s1.x) >= 100) return 0;
    if (std::llabs(std::int64_t{s0.y} - s1.y) <= 100) return 0;
    return 1;
}

std::int32_t Compute9(const RunData& run, Grid& grid) {
    return ComputeSquare(run, grid, 3, 0, 3);
}

std::int32_t Compute25(const RunData& run, Grid& grid) {
    return ComputeSquare(run, grid, 5, 4, 5);
}

std::int32_t Compute4(const RunData& run, Grid& grid) {
    const auto prepared = Prepare(run, 4, grid);
    if (!prepared) return -1;
    const auto& [s, u, v] = *prepared;
    const Value dU = Sub(u[1], u[0]);
    const Value dV = Sub(v[2], v[1]);
    if (!dU || !dV) return -1;

    // The mean spans of the panel across and down; they only guard against a degenerate run.
    const std::int64_t across = std::int64_t{s[1].x} + s[2].x - s[0].x - s[3].x;
    const std::int64_t down = std::int64_t{s[2].y} + s[3].y - s[1].y - s[0].y;
    const Value d = RndChecked(static_cast<double>(across) / 2.0);
    const Value j = RndChecked(static_cast<double>(down) / 2.0);
    if (!d || !j || *d == 0 || *j == 0) return -1;
    const Value k = RndChecked(static_cast<double>(*dU) / *d);
    const Value l = RndChecked(static_cast<double>(*dV) / *j);
    if (!k || !l || *k == 0 || *l == 0) return -1;

    auto& x = grid.x;
    auto& y = grid.y;
    const auto rest = [](std::int32_t range, std::int32_t at) { return Sub(range, at); };
    const Value restTop = rest(run.rangeX, u[1]);
    const Value restBottom = rest(run.rangeX, u[2]);
    const Value restLeft = rest(run.rangeY, v[3]);
    const Value restRight = rest(run.rangeY, v[2]);
    if (!restTop || !restBottom || !restLeft || !restRight) return -1;

    const auto top = Edge(s[0].x, s[1].x, *dU, u[0], *restTop);
    if (!top) return -1;
    x[0] = top->first;
    x[2] = top->second;
    const Value x1 = Mean(x[0], x[2]);
    if (!x1) return -1;
    x[1] = *x1;

    const auto bottom = Edge(s[3].x, s[2].x, *dU, u[3], *restBottom);
    if (!bottom) return -1;
    x[6] = bottom->first;
    x[8] = bottom->second;
    const Value x7 = Mean(x[6], x[8]);
    if (!x7) return -1;
    x[7] = *x7;

    const Value x3 = Mean(x[0], x[6]);
    if (!x3) return -1;
    x[3] = *x3;
    const Value x5 = Mean(x[2], x[8]);
    if (!x5) return -1;
    x[5] = *x5;
    const Value x4 = Mean(x[3], x[5]);
    if (!x4) return -1;
    x[4] = *x4;

    const auto left = Edge(s[0].y, s[3].y, *dV, v[0], *restLeft);
    if (!left) return -1;
    y[0] = left->first;
    y[6] = left->second;
    const Value y3 = Mean(y[0], y[6]);
    if (!y3) return -1;
    y[3] = *y3;

    const auto right = Edge(s[1].y, s[2].y, *dV, v[1], *restRight);
    if (!right) return -1;
    y[2] = right->first;
    y[8] = right->second;
    const Value y5 = Mean(y[2], y[8]);
    if (!y5) return -1;
    y[5] = *y5;

    const Value y1 = Mean(y[0], y[2]);
    if (!y1) return -1;
    y[1] = *y1;
    const Value y7 = Mean(y[6], y[8]);
    if (!y7) return -1;
    y[7] = *y7;
    const Value y4 = Mean(y[1], y[7]);
    if (!y4) return -1;
    y[4] = *y4;
    return 1;
}

std::int32_t ComputeForMode(std::int16_t calibMode, const RunData& run, Grid& grid) {
    switch (calibMode) {
        case calib_mode::kNinePoints:
            return Compute9(run, grid);
        case calib_mode::kTwentyFivePoints:
            return Compute25(run, grid);
        default:
            return Compute4(run, grid);
    }
}

std::size_t TargetCount(std::int16_t calibMode) {
    return calibMode == calib_mode::kNinePoints         ? 9
           : calibMode == calib_mode::kTwentyFivePoints ? 25
                                                        : 4;
}

}  // namespace nvc::calibration
