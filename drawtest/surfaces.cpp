#include "drawtest/surfaces.h"

#include <sys/mman.h>

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/rounding.h"
#include "drawtest/raster.h"
#include "platform/ui/controls.h"

namespace nvc::drawtest {
namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kPink = 0xFFC0FF;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;

// Pointer positions far outside any screen come only from broken input; keeping them within
// this range bounds the work of drawing a segment to them.
constexpr double kPositionLimit = 65536.0;

// How far a text's glyphs may reach past the box its advance and line height give.
constexpr int kTextBleed = 3;

std::int32_t PenPosition(double v) {
    return rnd(std::clamp(v, -kPositionLimit, kPositionLimit));
}

QString FourDigits(std::int32_t v) {
    const QString digits = QStringLiteral("%1").arg(qAbs(qint64{v}), 4, 10, QLatin1Char('0'));
    return v < 0 ? QStringLiteral("-") + digits : digits;
}

// The usual size of a transparent huge page.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// An image of the window's size whose memory the system may give in huge pages. Its first
// touch is most of what the drawing test's start costs otherwise: a full screen is some 800
// small pages per image, each a fault, and in a virtual machine a costly one (tens of ms for
// the three images), where a few huge pages cost about a millisecond.
QImage ScreenImage(std::int32_t w, std::int32_t h) {
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * sizeof(QRgb);
    if (bytes < kHugePage) return QImage(w, h, QImage::Format_RGB32);
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, length);
    if (!memory) return QImage(w, h, QImage::Format_RGB32);
    // Only advice: where the system has no huge pages to give, small ones serve as before.
    ::madvise(memory, length, MADV_HUGEPAGE);
    return QImage(
        static_cast<uchar*>(memory), w, h, qsizetype(w) * qsizetype(sizeof(QRgb)),
        QImage::Format_RGB32, [](void* block) { std::free(block); }, memory);
}

}  // namespace

TargetPattern ComputeTargetPattern(std::int32_t w, std::int32_t h) {
    TargetPattern p;
    const std::int32_t mx = rnd(((w / 210.0) * 10 + 0.9) / 10 * 10);
    const std::int32_t my = rnd(((h / 158.0) * 10 + 0.9) / 10 * 10);
    p.x0 = mx + 1;
    p.y0 = my + 1;
    p.x1 = w - p.x0;
    p.y1 = h - p.y0;
    const std::int32_t cx = rnd(w / 10.0), cy = rnd(h / 10.0);
    const float unit = ((static_cast<float>(w) / 210.0f) * 10.0f + 0.9f) / 10.0f;
    p.dotRadius = rnd(unit * 0.5f);
    p.marginRadius = rnd(unit * 1.2f);
    for (int i = 1; i <= 9; ++i) {
        for (int j = 1; j <= 9; ++j) p.dots.emplace_back(j * cx, i * cy);
    }
    const double left = p.x0 / 2.0, right = w - p.x0 / 2.0;
    const double top = p.y0 / 2.0, bottom = h - p.y0 / 2.0;
    for (int i = 1; i <= 9; ++i) {
        p.margins.emplace_back(left, i * cy);
        p.margins.emplace_back(right, i * cy);
    }
    for (int j = 1; j <= 9; ++j) {
        p.margins.emplace_back(j * cx, top);
        p.margins.emplace_back(j * cx, bottom);
    }
    p.margins.insert(p.margins.end(), {{left, top}, {right, top}, {left, bottom}, {right, bottom}});
    return p;
}

QString PointerReadoutText(std::uint16_t button, std::int32_t x, std::int32_t y) {
    return (button == kButtonNone ? QStringLiteral(" (-)") : QStringLiteral(" (+)")) +
           FourDigits(x) + QStringLiteral(", ") + FourDigits(y);
}

Surfaces::Surfaces(DrawingState& state, double dotsPerInch, QPalette palette)
    : state_(state),
      dotsPerInch_(dotsPerInch > 0 ? dotsPerInch : 96.0),
      palette_(std::move(palette)) {
    Resize(1, 1);
}

void Surfaces::Resize(std::int32_t w, std::int32_t h) {
    w_ = std::max(w, 1);
    h_ = std::max(h, 1);
    canvas_ = ScreenImage(w_, h_);
    buffer_ = ScreenImage(w_, h_);
    display_ = ScreenImage(w_, h_);
    clip_ = canvas_.rect();
    changed_ = canvas_.rect();
    frameTexts_.clear();
}

QRgb Surfaces::Rgb(std::uint32_t color) const {
    return ui::OleColor(color, palette_).rgb();
}

std::uint32_t Surfaces::MarkColor() const {
    return state_.BackColor == kBlack ? kPink : kBlack;
}

std::int32_t Surfaces::PixelsForPoints(double points) const {
    return rnd(points * dotsPerInch_ / 72.0);
}

void Surfaces::PenDown(std::uint16_t button, double x, double y) {
    switch (state_.Style) {
        case kStyleFill:
            FillCell(button, x, y);
            break;
        case kStyleFreeCurve:
            FreeCurveInput(button, x, y);
            break;
        case kStyleTarget:
            TargetInput(button, x, y, 2);
            break;
        default:
            break;
    }
}

void Surfaces::PenMove(std::uint16_t button, double x, double y) {
    switch (state_.Style) {
        case kStyleFreeCurve:
            FreeCurveInput(button, x, y);
            break;
        case kStyleTarget:
            TargetInput(button, x, y, 1);
            break;
        default:
            break;
    }
}

// Repaint erases canvas and buffer itself.
void Surfaces::ClearCanvas() {
    Repaint(state_.Style == kStyleFill);
}

void Surfaces::Repaint(bool showGrid) {
    Raster(canvas_).Fill(Rgb(state_.BackColor));
    Raster(buffer_).Fill(Rgb(state_.BackColor));
    if (showGrid) DrawGrid(state_.LineColor);
    CopyCanvasToBuffer();
    if (state_.Style == kStyleFreeCurve) {
        DrawAreaLines();
        DrawLogo();
        DrawStatusText();
    } else if (state_.Style == kStyleTarget) {
        DrawTargetPattern();
        DrawLogo();
    }
    Present();
}

void Surfaces::Recompose() {
    CopyCanvasToBuffer();
    DrawAreaLines();
    DrawStatusText();
    DrawLogo();
    Present();
}

void Surfaces::DrawGrid(std::uint32_t color) {
    Raster raster(canvas_);
    const QRgb rgb = Rgb(color);
    const std::int32_t g = std::max(state_.GridSize, 1);
    const double half = g / 2.0;
    for (std::int64_t x = 0; x <= w_; x += g) {
        if (half < double(w_ - x)) raster.Line(std::int32_t(x), 0, std::int32_t(x), h_ - 1, 1, rgb);
    }
    for (std::int64_t y = 0; y <= h_; y += g) {
        if (half < double(h_ - y)) raster.Line(0, std::int32_t(y), w_ - 1, std::int32_t(y), 1, rgb);
    }
}

void Surfaces::FillCell(std::uint16_t button, double x, double y) {
    // A press outside the canvas (a double click whose cursor has left the window) has no cell.
    if (!(x >= 0 && x < w_ && y >= 0 && y < h_)) return;
    // A position within the last pixel can round onto the edge; it still belongs to that pixel.
    const std::int32_t px = std::min(rnd(x), w_ - 1), py = std::min(rnd(y), h_ - 1);
    const std::int32_t g = std::max(state_.GridSize, 1);
    const std::int32_t x1 = (px / g) * g + 1, y1 = (py / g) * g + 1;
    const double half = g / 2.0;
    const std::int32_t w = half <= double(w_ - (g + x1)) ? g - 2 : w_ - x1;
    const std::int32_t h = half <= double(h_ - (g + y1)) ? g - 2 : h_ - y1;
    Raster(canvas_).FillBox(x1, y1, w, h, Rgb(state_.TargetColor));
    ComposeArea(QRect(x1, y1, w + 1, h + 1), [&] {
        DrawPointerReadout(button, px, py);
        DrawLogo();
        DrawStatusText();
    });
}

bool Surfaces::StrokeInput(StrokeState& stroke, std::uint16_t button, std::int32_t x,
                           std::int32_t y, std::int32_t penWidth, QRect& drawn) {
    drawn = QRect();
    if (button == kButtonNone) return stroke.LastButton != kButtonNone;
    Raster raster(canvas_);
    const QRgb rgb = Rgb(state_.TargetColor);
    const QPoint from =
        stroke.LastButton != kButtonNone ? QPoint(stroke.LastX, stroke.LastY) : QPoint(x, y);
    if (stroke.LastButton != kButtonNone) {
        raster.Line(stroke.LastX, stroke.LastY, x, y, penWidth, rgb);
    } else {
        raster.Dot(x, y, penWidth, rgb);
    }
    // A dot of width w reaches w / 2 pixels from its centre.
    const int reach = std::max(penWidth, 1) / 2 + 1;
    drawn = QRect(QPoint(std::min(from.x(), x), std::min(from.y(), y)),
                  QPoint(std::max(from.x(), x), std::max(from.y(), y)))
                .adjusted(-reach, -reach, reach, reach);
    stroke.LastX = x;
    stroke.LastY = y;
    return true;
}

void Surfaces::FreeCurveInput(std::uint16_t button, double x, double y) {
    const std::int32_t px = PenPosition(x), py = PenPosition(y);
    QRect drawn;
    if (!StrokeInput(freeCurve_, button, px, py, state_.DotSize, drawn)) return;
    freeCurve_.LastButton = button;
    ComposeArea(drawn, [&] {
        DrawAreaLines();
        DrawPointerReadout(button, px, py);
        DrawLogo();
        DrawStatusText();
    });
}

void Surfaces::TargetInput(std::uint16_t button, double x, double y, std::int32_t penWidth) {
    const std::int32_t px = PenPosition(x), py = PenPosition(y);
    QRect drawn;
    if (!StrokeInput(target_, button, px, py, penWidth, drawn)) return;
    target_.LastButton = button;
    ComposeArea(drawn, [&] {
        DrawTargetPattern();
        DrawLogo();
    });
}

void Surfaces::ComposeArea(const QRect& drawn, const std::function<void()>& overlays) {
    std::vector<QRect> areas{canvas_.rect()};
    if (!wholeFrames_ && framed_ && state_ == framedState_) {
        // Where the previous frame's texts and this frame's stand: found by placing the
        // texts without drawing them.
        QRect texts;
        for (const QRect& text : frameTexts_)
            texts |= text.adjusted(-kTextBleed, -kTextBleed, kTextBleed, kTextBleed);
        frameTexts_.clear();
        placingTexts_ = true;
        overlays();
        placingTexts_ = false;
        for (const QRect& text : frameTexts_)
            texts |= text.adjusted(-kTextBleed, -kTextBleed, kTextBleed, kTextBleed);
        // The stroke and the texts apart unless they meet: one rectangle around both could
        // span most of the screen.
        const QRect stroke = drawn & canvas_.rect();
        texts &= canvas_.rect();
        areas.clear();
        if (stroke.intersects(texts)) {
            areas.push_back(stroke | texts);
        } else {
            for (const QRect& area : {stroke, texts})
                if (!area.isEmpty()) areas.push_back(area);
        }
    }
    for (const QRect& area : areas) {
        clip_ = area;
        CopyCanvasToBuffer();
        overlays();
        Present();
    }
    clip_ = canvas_.rect();
    framed_ = true;
    framedState_ = state_;
}

void Surfaces::DrawAreaLines() {
    if (!state_.AreaLine || state_.Style != kStyleFreeCurve || placingTexts_) return;
    Raster raster(buffer_, clip_);
    const QRgb rgb = Rgb(MarkColor());
    const std::int32_t area = std::max(state_.Area, 1);
    // On a window narrower than the area count the step would round to 0 and never advance.
    const std::int32_t sx = std::max(rnd((w_ - 20) / double(area)), 1);
    for (std::int64_t x = sx + 10; x <= w_; x += sx) {
        if (w_ - x > sx - 1) raster.Line(std::int32_t(x), 0, std::int32_t(x), h_ - 1, 1, rgb);
    }
    raster.Line(10, 0, 10, h_ - 1, 1, rgb);
    raster.Line(w_ - 10, 0, w_ - 10, h_ - 1, 1, rgb);
    const std::int32_t sy = std::max(rnd((h_ - 20) / double(area)), 1);
    for (std::int64_t y = sy + 10; y <= h_; y += sy) {
        if (h_ - y > sy - 1) raster.Line(0, std::int32_t(y), w_ - 1, std::int32_t(y), 1, rgb);
    }
    raster.Line(0, 10, w_ - 1, 10, 1, rgb);
    raster.Line(0, h_ - 10, w_ - 1, h_ - 10, 1, rgb);
}

void Surfaces::DrawTargetPattern() {
    if (placingTexts_) return;
    Raster raster(buffer_, clip_);
    const QRgb frame = Rgb(state_.BackColor == kBlack ? kPink : kBlue);
    const QRgb green = Rgb(kGreen);
    const TargetPattern p = ComputeTargetPattern(w_, h_);
    raster.Line(p.x0, p.y0, p.x1, p.y0, 1, frame);
    raster.Line(p.x0, p.y0, p.x0, p.y1, 1, frame);
    raster.Line(p.x0, p.y1, p.x1, p.y1, 1, frame);
    raster.Line(p.x1, p.y0, p.x1, p.y1, 1, frame);
    for (const QPointF& c : p.dots) raster.Circle(rnd(c.x()), rnd(c.y()), p.dotRadius, frame);
    for (const QPointF& c : p.margins) raster.Circle(rnd(c.x()), rnd(c.y()), p.marginRadius, green);
}

void Surfaces::DrawPointerReadout(std::uint16_t button, std::int32_t x, std::int32_t y) {
    readout_.clear();
    if (!state_.ViewXY) return;
    readout_ = PointerReadoutText(button, x, y);
    DrawTextAt(w_ - 100, h_ - 30, 11, false, readout_);
}

void Surfaces::DrawStatusText() {
    if (!state_.ViewExplain) return;
    if (state_.Style != kStyleFill) {
        DrawTextAt(w_ - 160, h_ - 30, 10, false,
                   QStringLiteral("DSize: ") + QString::number(state_.DotSize));
    } else if (state_.ExtendedMode) {
        DrawTexts(w_ - 80, 10, 20, 11, false,
                  {QStringLiteral("Style: Fill"),
                   QStringLiteral("Size: ") + QString::number(state_.GridSize)});
    }
}

void Surfaces::DrawLogo() {
    if (!state_.ViewExplain) return;
    bufferFont_.setFamily(QStringLiteral("Comic Sans MS"));
    bufferFont_.setPixelSize(PixelsForPoints(14));
    const QRect band(QPoint(0, rnd(h_ / 3.0)), QPoint(canvas_.width(), rnd(h_ / 2.0)));
    // The logo stands in its band in every frame; only the part being recomposed is drawn.
    if (placingTexts_ ||
        !clip_.intersects(band.adjusted(-kTextBleed, -kTextBleed, kTextBleed, kTextBleed)))
        return;
    QPainter painter(&buffer_);
    painter.setClipRect(clip_);
    painter.setFont(bufferFont_);
    painter.setPen(QColor(Rgb(MarkColor())));
    painter.drawText(band, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Penlab 2.0"));
}

void Surfaces::DrawTextAt(std::int32_t x, std::int32_t y, std::int32_t size, bool bold,
                          const QString& text) {
    DrawTexts(x, y, 0, size, bold, {text});
}

void Surfaces::DrawTexts(std::int32_t x, std::int32_t y, std::int32_t lineStep, std::int32_t size,
                         bool bold, const QStringList& lines) {
    // A font height of -18 * size twips, in Arial: the face these places were chosen for.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(std::max(rnd(18.0 * size * dotsPerInch_ / 1440.0), 1));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    QRect block(x, y, width, lineStep * (int(lines.size()) - 1) + metrics.height());
    if (block.right() >= w_) block.moveRight(w_ - 1);
    // Each move goes left past what is in the way, so this ends.
    constexpr int kGap = 4;
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect& other : frameTexts_) {
            if (block.intersects(other)) {
                block.moveRight(other.left() - kGap - 1);
                moved = true;
            }
        }
        if (block.intersects(covered_)) {
            block.moveRight(covered_.left() - kGap - 1);
            moved = true;
        }
    }
    if (block.left() < 0) block.moveLeft(0);
    frameTexts_.push_back(block);
    if (placingTexts_) return;

    QPainter painter(&buffer_);
    painter.setClipRect(clip_);
    painter.setFont(font);
    painter.setPen(QColor(Rgb(MarkColor())));
    painter.setBackgroundMode(Qt::TransparentMode);
    // TextOut places the top of the character cell at y.
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(QRect(block.left(), y + i * lineStep, w_ * 2 + 1, h_ * 2 + 1),
                         Qt::AlignLeft | Qt::AlignTop, lines[i]);
    }
}

namespace {

// The three images always have the same size and format, so the whole of one is a single
// block of memory and a part of it one block per row.
void CopyArea(const QImage& from, QImage& to, const QRect& area) {
    if (area == from.rect()) {
        std::memcpy(to.bits(), from.constBits(), std::size_t(from.sizeInBytes()));
        return;
    }
    const std::size_t bytes = std::size_t(area.width()) * sizeof(QRgb);
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(reinterpret_cast<QRgb*>(to.scanLine(y)) + area.left(),
                    reinterpret_cast<const QRgb*>(from.constScanLine(y)) + area.left(), bytes);
}

}  // namespace

void Surfaces::CopyCanvasToBuffer() {
    frameTexts_.clear();  // every frame starts from the canvas
    framed_ = false;
    CopyArea(canvas_, buffer_, clip_);
}

void Surfaces::Present() {
    CopyArea(buffer_, display_, clip_);
    changed_ += clip_;
}

}  // namespace nvc::drawtest
