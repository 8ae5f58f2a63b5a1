// Pixel-exact drawing primitives on an image: lines with both end points, round pens and dots
// of an exact width, boxes and circle outlines. Everything outside the image, or outside the
// clip rectangle when one is given, is clipped, for any coordinates and sizes, so nothing is
// ever written outside it; what is drawn inside does not depend on the clip.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <cstdint>

namespace nvc::drawtest {

class Raster {
  public:
    explicit Raster(QImage& image) : Raster(image, image.rect()) {}
    Raster(QImage& image, const QRect& clip);

    void Pixel(std::int64_t x, std::int64_t y, QRgb color);
    // A round dot exactly `width` pixels across; odd widths centre on the pixel (x, y), even
    // widths on its top-left corner.
    void Dot(std::int32_t x, std::int32_t y, std::int32_t width, QRgb color);
    // From (x0, y0) to (x1, y1), both ends drawn; wider pens stamp a round dot at each step.
    void Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
              std::int32_t width, QRgb color);
    // Pixels x..x + w and y..y + h, both corners included; nothing when w or h is negative.
    void FillBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, QRgb color);
    void Circle(std::int32_t cx, std::int32_t cy, std::int32_t radius, QRgb color);
    // The whole image, whatever the clip.
    void Fill(QRgb color) { image_.fill(color); }

  private:
    // Line for a horizontal or vertical line.
    void AxisLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                  std::int32_t width, QRgb color);

    QImage& image_;
    std::int64_t left_, top_, right_, bottom_;  // the clip within the image, edges included
};

}  // namespace nvc::drawtest
