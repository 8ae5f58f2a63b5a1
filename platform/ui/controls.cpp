/*
 * Stores a text tag on any Qt object as a dynamic property, converts between twips and pixels at a
 * given resolution, and turns a packed colour into a QColor, from its low three bytes or, with the
 * top bit set, from a palette role picked by its low byte.
 */
#include "platform/ui/controls.h"

#include <QVariant>

#include "common/rounding.h"

namespace nvc::ui {

void SetTag(QObject& object, const QString& tag) {
    object.setProperty("Tag", tag);
}

QString Tag(const QObject& object) {
    return object.property("Tag").toString();
}

// At 96 dots per inch, 720 twips is 720 × 96 / 1440 = 48 pixels; PixelsToTwips takes 48 back to
// 720.
std::int32_t TwipsToPixels(std::int32_t twips, double dotsPerInch) {
    return rnd(twips * dotsPerInch / 1440.0);
}

std::int32_t PixelsToTwips(std::int32_t pixels, double dotsPerInch) {
    return rnd(pixels * 1440.0 / dotsPerInch);
}

QColor OleColor(std::uint32_t value, const QPalette& palette) {
    // Red sits in the low byte and blue in the third, so 0x00FF8000 gives red 0, green 128, blue
    // 255.
    if ((value & 0x80000000u) == 0) {
        return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
    }
    switch (value & 0xFFu) {
        case 5:
            return palette.color(QPalette::Active, QPalette::Base);
        case 8:
            return palette.color(QPalette::Active, QPalette::WindowText);
        case 13:
            return palette.color(QPalette::Active, QPalette::Highlight);
        case 14:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case 15:
            return palette.color(QPalette::Active, QPalette::Button);
        case 16:
            return palette.color(QPalette::Active, QPalette::Dark);
        case 17:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case 18:
            return palette.color(QPalette::Active, QPalette::ButtonText);
        case 20:
            return palette.color(QPalette::Active, QPalette::Light);
        default:
            return QColor(Qt::black);
    }
}

}  // namespace nvc::ui
