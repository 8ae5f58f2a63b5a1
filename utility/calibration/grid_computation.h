// The calibration grid from the readings of a run: raw controller coordinates at the nodes of
// a 3 x 3 or 5 x 5 grid laid over the display's regulated rectangle, row-major from the top
// left, and whether the panel's axes are exchanged. The outer nodes are extrapolated from the
// inset targets to the rectangle's edges, with each edge's slope rounded to whole units per
// raw unit as the stored grids have always been made.
//
// Every computation returns 1 on success and -1 on failure. It may have written part of the
// grid when it fails; the caller restores what it had. Nothing here ever divides by zero,
// overflows or takes a non-finite value into the grid: such a run fails.
#pragma once

#include <array>
#include <cstdint>

namespace nvc::calibration {

inline constexpr std::size_t kMaxTargets = 25;

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

using Pairs = std::array<std::int32_t, kMaxTargets>;

// CalibX0..CalibX24, CalibY0..CalibY24 and Rotation of a panel's settings.
struct Grid {
    Pairs x{};
    Pairs y{};
    std::int32_t rotation = 0;
    friend bool operator==(const Grid&, const Grid&) = default;
};

// What a run hands over: the display's size in pixels (W, H), its regulated rectangle's size in
// absolute units (RW, RH), and per target index (row-major) the target's pixel and the raw
// reading taken there.
struct RunData {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rangeX = 0;
    std::int32_t rangeY = 0;
    std::array<Point, kMaxTargets> targets{};
    std::array<Point, kMaxTargets> readings{};
};

// 0 when the readings' axes are as the screen's, 1 when the panel reports them exchanged:
// a move along the top row that changes raw Y by more than 100 and raw X by less than 100.
std::int32_t AxisRotation(Point s0, Point s1);

// Nine targets in a 3 x 3 layout; fills pairs 0..8 and Rotation, leaves pairs 9..24. Like the
// 5 x 5 computation it fails unless the readings step the same way from each to the next along
// every row (on X) and down every column (on Y).
std::int32_t Compute9(const RunData& run, Grid& grid);
// Twenty-five targets in a 5 x 5 layout; fills pairs 0..24 and Rotation.
std::int32_t Compute25(const RunData& run, Grid& grid);
// Four corner targets (top-left, top-right, bottom-right, bottom-left); fills pairs 0..8 with
// the edges' midpoints and the centre as means, and Rotation.
std::int32_t Compute4(const RunData& run, Grid& grid);

// The computation for a run kind: 1 nine points, 2 twenty-five, anything else four.
std::int32_t ComputeForMode(std::int16_t calibMode, const RunData& run, Grid& grid);

// Targets of a run kind: 9 for 1, 25 for 2, else 4.
std::size_t TargetCount(std::int16_t calibMode);

}  // namespace nvc::calibration
