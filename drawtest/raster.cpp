#include "drawtest/raster.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace nvc::drawtest {

Raster::Raster(QImage& image, const QRect& clip) : image_(image) {
    const QRect r = clip & image.rect();
    left_ = r.left();
    top_ = r.top();
    right_ = r.right();
    bottom_ = r.bottom();  // an empty clip leaves right_ < left_ or bottom_ < top_
    if (r.isEmpty()) right_ = left_ - 1;
}

void Raster::Pixel(std::int64_t x, std::int64_t y, QRgb color) {
    if (x < left_ || y < top_ || x > right_ || y > bottom_) return;
    reinterpret_cast<QRgb*>(image_.scanLine(static_cast<int>(y)))[x] = color;
}

void Raster::Dot(std::int32_t x, std::int32_t y, std::int32_t width, QRgb color) {
    if (width <= 1) {
        Pixel(x, y, color);
        return;
    }
    // Pixel centres within a circle of diameter `width`, doubled to stay in integers.
    const std::int32_t half = width / 2;
    const std::int32_t odd = width % 2;
    for (std::int32_t dy = -half; dy < half + odd; ++dy) {
        for (std::int32_t dx = -half; dx < half + odd; ++dx) {
            const std::int64_t px = 2 * std::int64_t{dx} + 1 - odd;
            const std::int64_t py = 2 * std::int64_t{dy} + 1 - odd;
            if (px * px + py * py <= std::int64_t{width} * width) {
                Pixel(std::int64_t{x} + dx, std::int64_t{y} + dy, color);
            }
        }
    }
}

void Raster::Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                  std::int32_t width, QRgb color) {
    if (x0 == x1 || y0 == y1) {
        AxisLine(x0, y0, x1, y1, width, color);
        return;
    }
    // Bresenham on 64-bit deltas so far-away end points cannot overflow.
    std::int64_t x = x0, y = y0;
    const std::int64_t dx = std::llabs(std::int64_t{x1} - x0), sx = x0 < x1 ? 1 : -1;
    const std::int64_t dy = -std::llabs(std::int64_t{y1} - y0), sy = y0 < y1 ? 1 : -1;
    std::int64_t err = dx + dy;
    for (;;) {
        Dot(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), width, color);
        if (x == x1 && y == y1) break;
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Raster::AxisLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                      std::int32_t width, QRgb color) {
    // Only the steps whose dot can reach the clip: an area line across the screen costs a
    // repaint of a small rectangle no more than the rectangle's own size.
    const std::int64_t reach = std::max(width, 1) / 2;  // a dot's farthest pixel from its centre
    const auto steps = [&](std::int64_t a, std::int64_t b, std::int64_t low, std::int64_t high) {
        return std::pair{std::max(std::min(a, b), low - reach),
                         std::min(std::max(a, b), high + reach)};
    };
    if (y0 == y1) {
        if (y0 < top_ - reach || y0 > bottom_ + reach) return;
        const auto [from, to] = steps(x0, x1, left_, right_);
        for (std::int64_t x = from; x <= to; ++x)
            Dot(static_cast<std::int32_t>(x), y0, width, color);
    } else {
        if (x0 < left_ - reach || x0 > right_ + reach) return;
        const auto [from, to] = steps(y0, y1, top_, bottom_);
        for (std::int64_t y = from; y <= to; ++y)
            Dot(x0, static_cast<std::int32_t>(y), width, color);
    }
}

void Raster::FillBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, QRgb color) {
    const std::int64_t left = std::max<std::int64_t>(x, left_);
    const std::int64_t top = std::max<std::int64_t>(y, top_);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + w, right_);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + h, bottom_);
    // A box wholly beyond an edge leaves left past right (or top past bottom): nothing to fill.
    if (left > right || top > bottom) return;
    for (std::int64_t row = top; row <= bottom; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(static_cast<int>(row)));
        std::fill(line + left, line + right + 1, color);
    }
}

void Raster::Circle(std::int32_t cx, std::int32_t cy, std::int32_t radius, QRgb color) {
    // Midpoint circle, eight octants at a time; 64-bit so no radius or centre can overflow.
    std::int64_t x = radius, y = 0, err = 1 - std::int64_t{radius};
    while (x >= y) {
        for (const auto& [px, py] :
             {std::pair{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}}) {
            Pixel(cx + px, cy + py, color);
        }
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

}  // namespace nvc::drawtest
