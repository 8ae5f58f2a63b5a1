#include "driver/pipeline/coordinate_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "common/rounding.h"
#include "common/setting_values.h"

namespace nvc {

using mapping::Diff;
using mapping::Geometry;
using mapping::Line;
using std::int64_t;

namespace {

[[gnu::always_inline]] inline Line LineThrough(RawPoint a, RawPoint b) {
    const double dx = Diff(b.x, a.x);
    const double dy = Diff(b.y, a.y);
    return {a, dx, dy, dy * dy + dx * dx};
}

// A foot, or none (ok false) when the line's two points coincide. Small enough to come back
// in registers, and plain so that a table of them costs nothing to set up.
struct Foot {
    std::int32_t x, y;
    bool ok;
    RawPoint at() const { return {x, y}; }
};

// Foot of P on the line.
[[gnu::always_inline]] inline Foot FootOn(const Line& l, RawPoint p) {
    if (l.len2 == 0.0) return {0, 0, false};
    const double dot = Diff(p.x, l.a.x) * l.dx + Diff(p.y, l.a.y) * l.dy;
    const double t = dot / l.len2;
    return {TruncToInt32(t * l.dx + l.a.x), TruncToInt32(t * l.dy + l.a.y), true};
}

// Integer part of the distance between A and B, as an unsigned 32-bit value.
inline std::uint32_t Dist(RawPoint a, RawPoint b) {
    const double dx = Diff(a.x, b.x);
    const double dy = Diff(a.y, b.y);
    // The conversion truncates, so the distance needs no rounding step of its own.
    const double d = std::sqrt(dx * dx + dy * dy);
    return d >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d);
}

// Position along one axis inside cell `index` of size `span` starting at `origin`, from the
// distances to the cell's two boundary lines; false when both distances are 0.
inline bool CellPos(int64_t span, std::uint32_t d1, std::uint32_t d2, int64_t index,
                    std::int32_t origin, std::int32_t& pos) {
    const double sum = static_cast<double>(d1) + static_cast<double>(d2);
    if (sum == 0.0) return false;
    // |v| <= |span| * 10000 < 2^46, so the conversion (which truncates) is always defined.
    const auto v = static_cast<int64_t>(static_cast<double>(span) * d1 / sum * 10000.0);
    const int64_t w = v / 10000;
    pos = SaturateToInt32(w + span * index + origin);
    return true;
}

// Which way raw values grow on the panel, from the stored grid.
struct Orientation {
    bool sx;  // raw X grows to the right
    bool sy;  // raw Y grows downward

    bool LeftOf(std::int32_t a, std::int32_t b) const { return sx ? a < b : a >= b; }
    bool RightOf(std::int32_t a, std::int32_t b) const { return sx ? a > b : a <= b; }
    bool Below(std::int32_t a, std::int32_t b) const { return sy ? a >= b : a < b; }
    bool Above(std::int32_t a, std::int32_t b) const { return sy ? a <= b : a > b; }
};

// One axis of the linear transform; a zero divisor (coinciding corners) falls back to the
// built-in corners of that axis. Gives the corner the axis starts from and its scale.
std::pair<std::int32_t, double> LinearAxis(int64_t range, std::int32_t c0, std::int32_t c1,
                                           std::int32_t default0, std::int32_t default1) {
    int64_t divisor = static_cast<int64_t>(c1) - c0 + 1;
    if (divisor == 0) {
        c0 = default0;
        divisor = static_cast<int64_t>(default1) - default0 + 1;
    }
    return {c0, static_cast<double>(range / divisor)};
}

// The grid's lines straight from the settings, for a single mapping.
class SettingsLines {
  public:
    SettingsLines(const DeviceSettings& s, std::size_t side) : s_(s), side_(side) {}
    Line Across(std::size_t k) const { return LineThrough(Point(k), Point(k + 1)); }
    Line Down(std::size_t k) const { return LineThrough(Point(k), Point(k + side_)); }

  private:
    RawPoint Point(std::size_t k) const { return {s_.CalibX(k), s_.CalibY(k)}; }
    const DeviceSettings& s_;
    std::size_t side_;
};

// The grid's lines from a plan.
class PlanLines {
  public:
    PlanLines(const Line* across, const Line* down) : across_(across), down_(down) {}
    const Line& Across(std::size_t k) const { return across_[k]; }
    const Line& Down(std::size_t k) const { return down_[k]; }

  private:
    const Line* across_;
    const Line* down_;
};

// Feet of one point on the grid's lines, each worked out once however often it is asked for.
template <class Lines>
class Feet {
  public:
    Feet(const Lines& lines, RawPoint p) : lines_(lines), p_(p) {}
    [[gnu::always_inline]] Foot Across(std::size_t k) {
        return Get(acrossKnown_, across_, k, [&] { return lines_.Across(k); });
    }
    [[gnu::always_inline]] Foot Down(std::size_t k) {
        return Get(downKnown_, down_, k, [&] { return lines_.Down(k); });
    }

  private:
    template <class LineOf>
    [[gnu::always_inline]] Foot Get(std::uint32_t& known, Foot* feet, std::size_t k, LineOf line) {
        const std::uint32_t bit = std::uint32_t{1} << k;
        if (!(known & bit)) {
            feet[k] = FootOn(line(), p_);
            known |= bit;
        }
        return feet[k];
    }

    const Lines& lines_;
    RawPoint p_;
    std::uint32_t acrossKnown_ = 0, downKnown_ = 0;
    Foot across_[kCalibPointCount], down_[kCalibPointCount];
};

// Position of P in the cell whose top-left calibration point is `i` (column and row from 0),
// from its distances to the cell's four boundary feet.
template <class Lines>
[[gnu::always_inline]] inline bool CellPoint(const Geometry& g, Feet<Lines>& feet, std::size_t side,
                                             std::size_t i, RawPoint& p, AbsolutePoint& out) {
    const Foot l = feet.Down(i), r = feet.Down(i + 1), t = feet.Across(i),
               b = feet.Across(i + side);
    if (!l.ok || !r.ok || !t.ok || !b.ok) return false;
    const Orientation o{g.sx, g.sy};
    const int64_t column = static_cast<int64_t>(i % side), row = static_cast<int64_t>(i / side);
    const int64_t last = static_cast<int64_t>(side) - 2;
    std::int32_t x = 0, y = 0;
    if (side == 3) {
        // Outside the grid's outer lines the position sticks to the rectangle's edge.
        if (column == 0 && !o.RightOf(p.x, l.x))
            x = g.offsetX;
        else if (column == 1 && !o.LeftOf(p.x, r.x))
            x = SaturateToInt32(g.offsetX + 2 * g.cellW);
        else if (!CellPos(g.cellW, Dist(l.at(), p), Dist(p, r.at()), column, g.offsetX, x))
            return false;
        if (row == 0 && !o.Below(p.y, t.y))
            y = g.offsetY;
        else if (row == 1 && !o.Above(p.y, b.y))
            y = SaturateToInt32(g.offsetY + 2 * g.cellH);
        else if (!CellPos(g.cellH, Dist(t.at(), p), Dist(p, b.at()), row, g.offsetY, y))
            return false;
    } else {
        // Points beyond the grid's outer lines are pulled onto them; the caller keeps the
        // changed raw point.
        if (column == 0 && o.LeftOf(p.x, l.x)) p.x = l.x;
        if (column == last && o.RightOf(p.x, r.x)) p.x = r.x;
        if (row == 0 && o.Above(p.y, t.y)) p.y = t.y;
        if (row == last && o.Below(p.y, b.y)) p.y = b.y;
        if (!CellPos(g.cellW, Dist(l.at(), p), Dist(p, r.at()), column, g.offsetX, x) ||
            !CellPos(g.cellH, Dist(t.at(), p), Dist(p, b.at()), row, g.offsetY, y))
            return false;
    }
    out = WholePoint<AbsolutePoint>(x, y);
    return true;
}

template <class Lines>
bool NinePoint(const Geometry& g, const Lines& lines, RawPoint p, AbsolutePoint& out) {
    const Orientation o{g.sx, g.sy};
    Feet<Lines> feet(lines, p);
    // The quadrant (top-left calibration point 0, 1, 3 or 4), from the middle row's two lines
    // and the middle column's upper or lower line.
    const Foot m34 = feet.Across(3), m45 = feet.Across(4);
    if (!m34.ok || !m45.ok) return false;
    const std::int32_t centreX = lines.Across(4).a.x;
    std::size_t cell;
    if (o.Above(p.y, m34.y)) {
        if (!o.Above(p.y, m45.y)) {
            cell = o.LeftOf(p.x, centreX) ? 0 : 4;
        } else {
            const Foot v14 = feet.Down(1);
            if (!v14.ok) return false;
            cell = o.LeftOf(p.x, v14.x) ? 0 : 1;
        }
    } else if (!o.Below(p.y, m45.y)) {
        cell = o.LeftOf(p.x, centreX) ? 3 : 1;
    } else {
        const Foot v47 = feet.Down(4);
        if (!v47.ok) return false;
        cell = o.LeftOf(p.x, v47.x) ? 3 : 4;
    }
    return CellPoint(g, feet, 3, cell, p, out);
}

template <class Lines>
bool TwentyFivePoint(const Geometry& g, const Lines& lines, RawPoint& p, AbsolutePoint& out) {
    const Orientation o{g.sx, g.sy};
    Feet<Lines> feet(lines, p);
    // Walk the cells (column c, row r, both 1..4) from the top left until P lies left of the
    // cell's right line and above its bottom line.
    int c = 1, r = 1;
    for (;;) {
        const std::size_t i = static_cast<std::size_t>((r - 1) * 5 + (c - 1));
        if (c < 4) {
            const Foot right = feet.Down(i + 1);
            if (!right.ok) return false;
            if (!o.LeftOf(p.x, right.x)) {
                ++c;
                continue;
            }
            if (r == 4) break;
        }
        const Foot bottom = feet.Across(i + 5);
        if (!bottom.ok) return false;
        if (o.Above(p.y, bottom.y) || (c == 4 && r == 4)) break;
        c = c < 4 ? std::max(c - 1, 1) : 3;
        ++r;
    }
    return CellPoint(g, feet, 5, static_cast<std::size_t>((r - 1) * 5 + (c - 1)), p, out);
}

template <class Lines>
bool Map(const Geometry& g, const Lines& lines, RawPoint& raw, AbsolutePoint& out) {
    if (g.mode == calib_mode::kNone) return mapping::MapLinear(g, raw, out);
    if (g.exchangeAxes) std::swap(raw.x, raw.y);
    // The cell search writes its point through memory; the finishing steps read it once.
    AbsolutePoint cell;
    if (!g.gridUsable ||
        !(g.mode == calib_mode::kTwentyFivePoints ? TwentyFivePoint(g, lines, raw, cell)
                                                  : NinePoint(g, lines, raw, cell)))
        return false;
    mapping::Finish(g, cell, out);
    return true;
}

std::size_t GridSide(const Geometry& g) {
    return g.mode == calib_mode::kTwentyFivePoints ? 5 : 3;
}

}  // namespace

Geometry Geometry::Of(DeviceSettings& s) {
    Geometry g{};
    const std::int32_t rotation = s[slot::Rotation] & 3;
    g.exchangeAxes = rotation == 1 || rotation == 3;
    switch (s[slot::CalibMode]) {
        case calib_mode::kNone:
            g.mode = calib_mode::kNone;
            break;
        case calib_mode::kTwentyFivePoints:
            g.mode = calib_mode::kTwentyFivePoints;
            break;
        default:  // nine points, and four, which the utility stores as a nine-point grid
            g.mode = calib_mode::kNinePoints;
            break;
    }
    int64_t rangeX = static_cast<int64_t>(s[slot::ScrMaxResX]) - s[slot::OffsetX];
    int64_t rangeY = static_cast<int64_t>(s[slot::ScrMaxResY]) - s[slot::OffsetY];
    if (g.mode == calib_mode::kNone) {
        if (s.CalibX(0) == 0 && s.CalibX(1) == 0) {
            s.CalibX(0) = kDefaultCalibX0;
            s.CalibX(1) = kDefaultCalibX1;
            s.CalibY(0) = kDefaultCalibY0;
            s.CalibY(1) = kDefaultCalibY1;
        }
        if (rangeX == 0 || rangeY == 0) {
            s[slot::OffsetX] = 0;
            s[slot::OffsetY] = 0;
            rangeX = rangeY = 65535;
        }
        std::tie(g.linearX0, g.linearScaleX) =
            LinearAxis(rangeX, s.CalibX(0), s.CalibX(1), kDefaultCalibX0, kDefaultCalibX1);
        std::tie(g.linearY0, g.linearScaleY) =
            LinearAxis(rangeY, s.CalibY(0), s.CalibY(1), kDefaultCalibY0, kDefaultCalibY1);
    } else {
        const int64_t cells = g.mode == calib_mode::kTwentyFivePoints ? 4 : 2;
        const std::size_t rowBelow = GridSide(g);
        g.cellW = rangeX / cells;
        g.cellH = rangeY / cells;
        g.gridUsable = s.CalibX(1) != 0 && g.cellW != 0 && g.cellH != 0;
        g.sx = s.CalibX(0) < s.CalibX(1);
        g.sy = !(s.CalibY(rowBelow) < s.CalibY(0));
    }
    g.offsetX = s[slot::OffsetX];
    g.offsetY = s[slot::OffsetY];
    g.linearOffsetX = g.offsetX;
    g.linearOffsetY = g.offsetY;
    g.maxX = s[slot::ScrMaxResX];
    g.maxY = s[slot::ScrMaxResY];
    g.fineX = s[slot::uOffsetX];
    g.fineY = s[slot::uOffsetY];
    g.fineOffset = g.fineX != 0 || g.fineY != 0;
    return g;
}

bool MapRawPoint(DeviceSettings& settings, RawPoint& raw, AbsolutePoint& out) {
    const Geometry g = Geometry::Of(settings);
    return Map(g, SettingsLines(settings, GridSide(g)), raw, out);
}

MappingPlan::MappingPlan() {
    DeviceSettings zero;
    *this = MappingPlan(zero);
}

MappingPlan::MappingPlan(DeviceSettings& settings) : geometry_(Geometry::Of(settings)) {
    if (geometry_.mode == calib_mode::kNone) return;
    const std::size_t side = GridSide(geometry_);
    const SettingsLines lines(settings, side);
    for (std::size_t k = 0; k + 1 < side * side; ++k) {
        if (k % side + 1 < side) across_[k] = lines.Across(k);
        if (k + side < side * side) down_[k] = lines.Down(k);
    }
}

bool MappingPlan::MapGrid(RawPoint& raw, AbsolutePoint& out) const {
    return nvc::Map(geometry_, PlanLines(across_.data(), down_.data()), raw, out);
}

}  // namespace nvc
