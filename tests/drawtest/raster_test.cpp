#include "drawtest/raster.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nvc::drawtest
