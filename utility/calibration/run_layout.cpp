/*
 * Works out where a calibration run puts its targets on a W x H display, the order it visits them
 * in, and how large a target is drawn. MakeLayout chooses inset column and row positions for each
 * run kind from fractions of the display's size. Square turns those positions into row-major
 * targets with a serpentine visiting order, and the four-target case is filled in directly. Every
 * position is a rounded pixel, and each right or bottom inset is subtracted from W or H, so
 * opposite edges are inset by the same amount.
 */
#include "utility/calibration/run_layout.h"

#include <algorithm>
#include <vector>

#include "common/rounding.h"
#include "common/setting_values.h"

namespace nvc::calibration {
namespace {

// Row-major targets on the given columns and rows, visited left to right on even rows and
// right to left on odd ones.
Layout Square(const std::vector<std::int32_t>& columns, const std::vector<std::int32_t>& rows) {
    Layout layout;
    const std::size_t n = columns.size();
    layout.count = n * rows.size();
    for (std::size_t k = 0; k < layout.count; ++k) {
        // Target k sits in column k % n and row k / n, so targets are stored row-major whatever
        // the visiting order is.
        layout.targets[k] = {columns[k % n], rows[k / n]};
        const std::size_t row = k / n;
        const std::size_t step = k % n;
        // Odd rows run backwards. With n = 3, step 3 has row 1 and step 0, so its column is 2 and
        // order[3] = 5, the right end of the middle row.
        const std::size_t column = row % 2 == 0 ? step : n - 1 - step;
        layout.order[k] = static_cast<std::int16_t>(row * n + column);
    }
    return layout;
}

// The inset for a display size, as a whole pixel. For example, Part(1024, 20) gives 1024 / 20 =
// 51.2, which rounds to 51.
std::int32_t Part(std::int32_t size, double divisor) {
    return rnd(size / divisor);
}

}  // namespace

Layout MakeLayout(std::int16_t calibMode, std::int32_t width, std::int32_t height) {
    const std::int32_t w = width;
    const std::int32_t h = height;
    if (calibMode == calib_mode::kNinePoints) {
        // With W = 1024 the columns are 51, 512 and 973.
        return Square({Part(w, 20), Part(w, 2), w - Part(w, 20)},
                      {Part(h, 18), Part(h, 2), h - Part(h, 18)});
    }
    if (calibMode == calib_mode::kTwentyFivePoints) {
        return Square({Part(w, 24), Part(w, 4), Part(w, 2), w - Part(w, 4), w - Part(w, 24)},
                      {Part(h, 22), Part(h, 4), Part(h, 2), h - Part(h, 4), h - Part(h, 22)});
    }
    Layout layout;
    layout.count = 4;
    const std::int32_t x0 = Part(w, 20);
    const std::int32_t y0 = Part(h, 18);
    layout.targets[0] = {x0, y0};
    layout.targets[1] = {w - x0, y0};
    layout.targets[2] = {w - x0, h - y0};
    layout.targets[3] = {x0, h - y0};
    layout.order[0] = 0;
    layout.order[1] = 1;
    layout.order[2] = 2;
    layout.order[3] = 3;
    return layout;
}

// Sizes scale with a 1024 x 768 reference, where they come to 10, 5, 18 and 14 pixels. Only the
// two radii have a floor (10 and 5), so on a narrow display the cross can shrink below them.
TargetSize TargetSizeFor(std::int32_t width, std::int32_t height) {
    return {std::max(10.0, width * 10.0 / 1024), std::max(5.0, width * 5.0 / 1024),
            width * 18.0 / 1024, height * 14.0 / 768};
}

}  // namespace nvc::calibration
