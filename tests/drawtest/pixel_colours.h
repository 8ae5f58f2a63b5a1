#pragma once

#include <QRgb>

namespace nvc::drawtest::pixels {

// Pixels as the drawing test's surfaces hold them (opaque ARGB).
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kBlackRgb = 0xFF000000;
inline constexpr QRgb kRed = 0xFFFF0000;  // 0x0000FF as a drawing colour
inline constexpr QRgb kPinkRgb = 0xFFFFC0FF;
inline constexpr QRgb kBlueRgb = 0xFF0000FF;
inline constexpr QRgb kGreenRgb = 0xFF00FF00;

}  // namespace nvc::drawtest::pixels
