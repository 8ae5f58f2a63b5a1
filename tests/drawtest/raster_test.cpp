#include "drawtest/raster.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <cstdint>
#include <limits>
#include <vector>

namespace nvc::drawtest {
namespace {

constexpr QRgb kGuard = 0xFF123456;
constexpr QRgb kBack = 0xFFFFFFFF;
constexpr QRgb kInk = 0xFFFF0000;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// An image whose rows lie inside a larger block of memory: guard pixels to the right of every
// row and guard rows below the last one show any write outside the image.
class GuardedImage {
  public:
    static constexpr int kW = 8, kH = 6, kPad = 4;
    GuardedImage()
        : memory_((kW + kPad) * (kH + kPad), kGuard),
          image_(reinterpret_cast<uchar*>(memory_.data()), kW, kH, (kW + kPad) * 4,
                 QImage::Format_RGB32) {
        image_.fill(kBack);
    }
    QImage& Image() { return image_; }
    bool GuardsIntact() const {
        for (int i = 0; i < int(memory_.size()); ++i) {
            const bool inImage = i / (kW + kPad) < kH && i % (kW + kPad) < kW;
            if (!inImage && memory_[i] != kGuard) return false;
        }
        return true;
    }
    QRect Inked() const {
        QRect r;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (image_.pixel(x, y) == kInk) r |= QRect(x, y, 1, 1);
            }
        }
        return r;
    }

  private:
    std::vector<QRgb> memory_;
    QImage image_;
};

TEST(RasterTest, BoxesAreClippedToTheImageWhateverTheirPlaceAndSize) {
    struct Case {
        std::int32_t x, y, w, h;
        QRect inked;  // empty: nothing drawn
    };
    const Case cases[] = {
        {1, 1, 2, 3, QRect(1, 1, 3, 4)},
        {-3, -2, 4, 3, QRect(0, 0, 2, 2)},
        {6, 4, 10, 10, QRect(6, 4, 2, 2)},
        {7, 5, 0, 0, QRect(7, 5, 1, 1)},
        {9, 0, -1, 3, {}},  // starts past the right edge and ends on it: left > right
        {2000, 2, -977, 1, {}},
        {2, 9, 1, -1, {}},
        {8, 6, 0, 0, {}},
        {-5, 0, -1, 2, {}},
        {kMax, kMax, kMax, kMax, {}},
        {-10, -10, kMax, kMax, QRect(0, 0, 8, 6)},
        {kMin, kMin, kMax, kMax, {}},
        {0, 0, kMin, kMin, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        GuardedImage g;
        Raster(g.Image()).FillBox(c.x, c.y, c.w, c.h, kInk);
        EXPECT_TRUE(g.GuardsIntact());
        EXPECT_EQ(g.Inked(), c.inked);
    }
}

TEST(RasterTest, DotsCirclesAndLinesAtExtremePositionsStayInside) {
    GuardedImage g;
    Raster r(g.Image());
    for (const std::int32_t v : {kMin, -1, 8, kMax}) {
        r.Dot(v, v, 5, kInk);
        r.Dot(v, 3, 8, kInk);
        r.Circle(v, v, 3, kInk);
        r.Circle(3, v, 7, kInk);
        r.Line(v, 2, v, 4, 3, kInk);
        r.Pixel(v, 0, kInk);
    }
    r.Circle(3, 3, kMin, kInk);
    EXPECT_TRUE(g.GuardsIntact());
}

// What a clipped raster draws is what the whole-image raster draws, inside the clip, and nothing
// outside it: also for lines that end or pass just beyond the clip by less than their pen's
// reach, which the horizontal and vertical lines skip to.
TEST(RasterTest, ALineDrawnInAClipIsTheWholeLineCutToTheClip) {
    const QRect clip(10, 8, 6, 5);  // x 10..15, y 8..12
    struct Case {
        std::int32_t x0, y0, x1, y1;
    };
    const Case lines[] = {
        {0, 10, 39, 10},                  // across the clip
        {39, 10, 0, 10},                  // the same, drawn the other way
        {12, 0, 12, 29},                  // down through it
        {12, 29, 12, 0},  {0, 6, 39, 6},  // above it by two rows
        {0, 7, 39, 7},                    // by one row
        {0, 14, 39, 14},                  // below it by two rows
        {8, 0, 8, 29},                    // left of it by two columns
        {17, 0, 17, 29},                  // right of it by two columns
        {3, 10, 8, 10},                   // ends two columns before it
        {18, 9, 30, 9},                   // starts two columns after it
        {12, 3, 12, 6},                   // ends two rows above it
        {13, 11, 13, 11},                 // one point
        {0, 0, 39, 29},                   // slanting, through it
    };
    for (const Case& l : lines) {
        for (const std::int32_t width : {1, 2, 3, 4, 5}) {
            SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1
                                            << " width " << width);
            QImage whole(40, 30, QImage::Format_RGB32), clipped(40, 30, QImage::Format_RGB32);
            whole.fill(kBack);
            clipped.fill(kBack);
            Raster(whole).Line(l.x0, l.y0, l.x1, l.y1, width, kInk);
            Raster(clipped, clip).Line(l.x0, l.y0, l.x1, l.y1, width, kInk);
            for (int y = 0; y < 30; ++y) {
                for (int x = 0; x < 40; ++x) {
                    const QRgb expected = clip.contains(x, y) ? whole.pixel(x, y) : kBack;
                    ASSERT_EQ(clipped.pixel(x, y), expected) << "at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace nvc::drawtest
