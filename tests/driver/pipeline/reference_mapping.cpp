// The coordinate mapping as it was before the mapping plan: straightforward code that computes
// every foot through std::optional and rederives the settings' geometry on each call. It is
// kept unchanged as the oracle of the differential test; do not optimise it.
#include "reference_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "common/rounding.h"

namespace nvc::reference {
namespace {

using std::int64_t;

// Differences of 32-bit values held in doubles are exact (33 bits), and so is every product
// or sum below 2^53. That covers every case in which plain 32-bit arithmetic would not
// overflow, so the results are the same there; beyond it they saturate instead of wrapping.
double Diff(std::int32_t a, std::int32_t b) {
    return static_cast<double>(static_cast<int64_t>(a) - b);
}

RawPoint Point(const DeviceSettings& s, std::size_t k) {
    return {s.CalibX(k), s.CalibY(k)};
}

// Foot of P on the line through A and B; none when A and B coincide.
std::optional<RawPoint> Foot(RawPoint a, RawPoint b, RawPoint p) {
    const double dx = Diff(b.x, a.x);
    const double dy = Diff(b.y, a.y);
    const double dot = Diff(p.x, a.x) * dx + Diff(p.y, a.y) * dy;
    const double len2 = dy * dy + dx * dx;
    if (len2 == 0.0) return std::nullopt;
    const double t = dot / len2;
    return RawPoint{TruncToInt32(t * dx + a.x), TruncToInt32(t * dy + a.y)};
}

// Integer part of the distance between A and B, as an unsigned 32-bit value.
std::uint32_t Dist(RawPoint a, RawPoint b) {
    const double dx = Diff(a.x, b.x);
    const double dy = Diff(a.y, b.y);
    const double d = std::trunc(std::sqrt(dx * dx + dy * dy));
    return d >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d);
}

// Position along one axis inside cell `index` of size `span` starting at `origin`, from the
// distances to the cell's two boundary lines; none when both distances are 0.
std::optional<std::int32_t> CellPos(int64_t span, std::uint32_t d1, std::uint32_t d2, int64_t index,
                                    std::int32_t origin) {
    const double sum = static_cast<double>(d1) + static_cast<double>(d2);
    if (sum == 0.0) return std::nullopt;
    // |v| <= |span| * 10000 < 2^46, so the conversion is always defined.
    const auto v = static_cast<int64_t>(std::trunc(static_cast<double>(span) * d1 / sum * 10000.0));
    const int64_t w = v / 10000;
    return SaturateToInt32(w + span * index + origin);
}

// Which way raw values grow on the panel, from the stored grid.
struct Orientation {
    bool sx;  // raw X grows to the right
    bool sy;  // raw Y grows downward

    Orientation(const DeviceSettings& s, std::size_t rowBelow)
        : sx(s.CalibX(0) < s.CalibX(1)), sy(!(s.CalibY(rowBelow) < s.CalibY(0))) {}

    bool LeftOf(std::int32_t a, std::int32_t b) const { return sx ? a < b : a >= b; }
    bool RightOf(std::int32_t a, std::int32_t b) const { return sx ? a > b : a <= b; }
    bool Below(std::int32_t a, std::int32_t b) const { return sy ? a >= b : a < b; }
    bool Above(std::int32_t a, std::int32_t b) const { return sy ? a <= b : a > b; }
};

int64_t RangeX(const DeviceSettings& s) {
    return static_cast<int64_t>(s[slot::ScrMaxResX]) - s[slot::OffsetX];
}
int64_t RangeY(const DeviceSettings& s) {
    return static_cast<int64_t>(s[slot::ScrMaxResY]) - s[slot::OffsetY];
}

// One axis of the linear transform; a zero divisor (coinciding corners) falls back to the
// built-in corners of that axis.
std::int32_t LinearAxis(int64_t range, std::int32_t raw, std::int32_t c0, std::int32_t c1,
                        std::int32_t default0, std::int32_t default1, std::int32_t offset) {
    int64_t divisor = static_cast<int64_t>(c1) - c0 + 1;
    if (divisor == 0) {
        c0 = default0;
        divisor = static_cast<int64_t>(default1) - default0 + 1;
    }
    const int64_t scale = range / divisor;
    // Exact below 2^53, and beyond that the result saturates anyway.
    return SaturateToInt32(Diff(raw, c0) * static_cast<double>(scale) + offset);
}

AbsolutePoint Linear(DeviceSettings& s, RawPoint p) {
    if (s.CalibX(0) == 0 && s.CalibX(1) == 0) {
        s.CalibX(0) = kDefaultCalibX0;
        s.CalibX(1) = kDefaultCalibX1;
        s.CalibY(0) = kDefaultCalibY0;
        s.CalibY(1) = kDefaultCalibY1;
    }
    int64_t rangeX = RangeX(s);
    int64_t rangeY = RangeY(s);
    if (rangeX == 0 || rangeY == 0) {
        s[slot::OffsetX] = 0;
        s[slot::OffsetY] = 0;
        rangeX = rangeY = 65535;
    }
    return {LinearAxis(rangeX, p.x, s.CalibX(0), s.CalibX(1), kDefaultCalibX0, kDefaultCalibX1,
                       s[slot::OffsetX]),
            LinearAxis(rangeY, p.y, s.CalibY(0), s.CalibY(1), kDefaultCalibY0, kDefaultCalibY1,
                       s[slot::OffsetY])};
}

// The four boundary feet of a grid cell.
struct CellFeet {
    RawPoint left, right, top, bottom;
};

std::optional<CellFeet> FeetOf(const DeviceSettings& s, RawPoint p, std::size_t l0, std::size_t l1,
                               std::size_t r0, std::size_t r1, std::size_t t0, std::size_t t1,
                               std::size_t b0, std::size_t b1) {
    const auto l = Foot(Point(s, l0), Point(s, l1), p);
    const auto r = Foot(Point(s, r0), Point(s, r1), p);
    const auto t = Foot(Point(s, t0), Point(s, t1), p);
    const auto b = Foot(Point(s, b0), Point(s, b1), p);
    if (!l || !r || !t || !b) return std::nullopt;
    return CellFeet{*l, *r, *t, *b};
}

// Position across the cell's columns and down its rows, from the distances to the feet.
std::optional<std::int32_t> ColumnPos(const CellFeet& f, RawPoint p, int64_t cellW, int64_t column,
                                      const DeviceSettings& s) {
    return CellPos(cellW, Dist(f.left, p), Dist(p, f.right), column, s[slot::OffsetX]);
}
std::optional<std::int32_t> RowPos(const CellFeet& f, RawPoint p, int64_t cellH, int64_t row,
                                   const DeviceSettings& s) {
    return CellPos(cellH, Dist(f.top, p), Dist(p, f.bottom), row, s[slot::OffsetY]);
}

struct Quadrant {
    std::size_t l0, l1, r0, r1, t0, t1, b0, b1;
    int64_t column, row;
};

// Quadrants 1..4: top-left, top-right, bottom-left, bottom-right.
constexpr Quadrant kQuadrants[4] = {
    {0, 3, 1, 4, 0, 1, 3, 4, 0, 0},
    {1, 4, 2, 5, 1, 2, 4, 5, 1, 0},
    {3, 6, 4, 7, 3, 4, 6, 7, 0, 1},
    {4, 7, 5, 8, 4, 5, 7, 8, 1, 1},
};

std::optional<int> QuadrantOf(const DeviceSettings& s, const Orientation& o, RawPoint p) {
    const auto m34 = Foot(Point(s, 3), Point(s, 4), p);
    const auto m45 = Foot(Point(s, 4), Point(s, 5), p);
    if (!m34 || !m45) return std::nullopt;
    const RawPoint centre = Point(s, 4);
    if (o.Above(p.y, m34->y)) {
        if (!o.Above(p.y, m45->y)) return o.LeftOf(p.x, centre.x) ? 1 : 4;
        const auto v14 = Foot(Point(s, 1), centre, p);
        if (!v14) return std::nullopt;
        return o.LeftOf(p.x, v14->x) ? 1 : 2;
    }
    if (!o.Below(p.y, m45->y)) return o.LeftOf(p.x, centre.x) ? 3 : 2;
    const auto v47 = Foot(centre, Point(s, 7), p);
    if (!v47) return std::nullopt;
    return o.LeftOf(p.x, v47->x) ? 3 : 4;
}

std::optional<AbsolutePoint> NinePoint(const DeviceSettings& s, RawPoint p) {
    if (s.CalibX(1) == 0) return std::nullopt;
    const int64_t halfW = RangeX(s) / 2;
    const int64_t halfH = RangeY(s) / 2;
    if (halfW == 0 || halfH == 0) return std::nullopt;

    const Orientation o(s, 3);
    const auto quadrant = QuadrantOf(s, o, p);
    if (!quadrant) return std::nullopt;
    const Quadrant& q = kQuadrants[*quadrant - 1];
    const auto feet = FeetOf(s, p, q.l0, q.l1, q.r0, q.r1, q.t0, q.t1, q.b0, q.b1);
    if (!feet) return std::nullopt;

    // Outside the grid's outer lines the position sticks to the rectangle's edge.
    std::optional<std::int32_t> x, y;
    if (q.column == 0 && !o.RightOf(p.x, feet->left.x))
        x = s[slot::OffsetX];
    else if (q.column == 1 && !o.LeftOf(p.x, feet->right.x))
        x = SaturateToInt32(s[slot::OffsetX] + 2 * halfW);
    else
        x = ColumnPos(*feet, p, halfW, q.column, s);
    if (q.row == 0 && !o.Below(p.y, feet->top.y))
        y = s[slot::OffsetY];
    else if (q.row == 1 && !o.Above(p.y, feet->bottom.y))
        y = SaturateToInt32(s[slot::OffsetY] + 2 * halfH);
    else
        y = RowPos(*feet, p, halfH, q.row, s);
    if (!x || !y) return std::nullopt;
    return AbsolutePoint{*x, *y};
}

std::optional<AbsolutePoint> TwentyFivePoint(const DeviceSettings& s, RawPoint& p) {
    if (s.CalibX(1) == 0) return std::nullopt;
    const int64_t cellW = RangeX(s) / 4;
    const int64_t cellH = RangeY(s) / 4;
    if (cellW == 0 || cellH == 0) return std::nullopt;

    const Orientation o(s, 5);
    // Walk the cells (column c, row r, both 1..4) from the top left until P lies left of the
    // cell's right line and above its bottom line.
    int c = 1, r = 1;
    for (;;) {
        const std::size_t i = static_cast<std::size_t>((r - 1) * 5 + (c - 1));
        if (c < 4) {
            const auto right = Foot(Point(s, i + 1), Point(s, i + 6), p);
            if (!right) return std::nullopt;
            if (!o.LeftOf(p.x, right->x)) {
                ++c;
                continue;
            }
            if (r == 4) break;
        }
        const auto bottom = Foot(Point(s, i + 5), Point(s, i + 6), p);
        if (!bottom) return std::nullopt;
        if (o.Above(p.y, bottom->y) || (c == 4 && r == 4)) break;
        c = c < 4 ? std::max(c - 1, 1) : 3;
        ++r;
    }

    const std::size_t i = static_cast<std::size_t>((r - 1) * 5 + (c - 1));
    const auto feet = FeetOf(s, p, i, i + 5, i + 1, i + 6, i, i + 1, i + 5, i + 6);
    if (!feet) return std::nullopt;
    // Points beyond the grid's outer lines are pulled onto them; the caller keeps the
    // changed raw point.
    if (c == 1 && o.LeftOf(p.x, feet->left.x)) p.x = feet->left.x;
    if (c == 4 && o.RightOf(p.x, feet->right.x)) p.x = feet->right.x;
    if (r == 1 && o.Above(p.y, feet->top.y)) p.y = feet->top.y;
    if (r == 4 && o.Below(p.y, feet->bottom.y)) p.y = feet->bottom.y;
    const auto x = ColumnPos(*feet, p, cellW, c - 1, s);
    const auto y = RowPos(*feet, p, cellH, r - 1, s);
    if (!x || !y) return std::nullopt;
    return AbsolutePoint{*x, *y};
}

void ApplyFineOffset(const DeviceSettings& s, AbsolutePoint& p) {
    const int64_t x = static_cast<int64_t>(p.x) + s[slot::uOffsetX];
    const int64_t y = static_cast<int64_t>(p.y) + s[slot::uOffsetY];
    if (s[slot::OffsetX] <= x && x <= s[slot::ScrMaxResX] && s[slot::OffsetY] <= y &&
        y <= s[slot::ScrMaxResY])
        p = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

}  // namespace

bool ReferenceMapRawPoint(DeviceSettings& settings, RawPoint& raw, AbsolutePoint& out) {
    const std::int32_t rotation = settings[slot::Rotation] & 3;
    if (rotation == 1 || rotation == 3) std::swap(raw.x, raw.y);

    std::optional<AbsolutePoint> result;
    switch (settings[slot::CalibMode]) {
        case 0:
            result = Linear(settings, raw);
            break;
        case 2:
            result = TwentyFivePoint(settings, raw);
            break;
        default:
            result = NinePoint(settings, raw);
            break;
    }
    if (!result) return false;
    ApplyFineOffset(settings, *result);
    out = *result;
    return true;
}

}  // namespace nvc::reference
