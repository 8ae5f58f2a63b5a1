// The drawing test's three surfaces and the rules that draw on them. The canvas keeps what the
// pen drew (background, grid, dots, strokes, filled cells); on every update it is copied into
// the composition buffer, the overlays (area lines, target pattern, pointer readout, status
// text, logo) are drawn over the copy, and the buffer is presented on the display image,
// which is what the window shows. A pen event recomposes only the area it changes: what it
// drew on the canvas and where this frame's or the previous frame's texts stand; the result
// is the same as recomposing the whole frame.
#pragma once

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "drawtest/drawing_state.h"

namespace nvc::drawtest {

// The target style's pattern at a window size.
struct TargetPattern {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the frame
    std::int32_t dotRadius = 0;                   // the 81 frame-coloured targets
    std::int32_t marginRadius = 0;                // the 40 green targets outside the frame
    std::vector<QPointF> dots;
    std::vector<QPointF> margins;
};
TargetPattern ComputeTargetPattern(std::int32_t w, std::int32_t h);

// " (+)0512, 0384" for a pressed event at 512, 384; " (-)…" with no button.
QString PointerReadoutText(std::uint16_t button, std::int32_t x, std::int32_t y);

class Surfaces {
  public:
    // `dotsPerInch` is the vertical resolution text sizes are computed for; `palette` gives
    // the system colours.
    Surfaces(DrawingState& state, double dotsPerInch, QPalette palette);

    // W × H for all three surfaces (at least 1 × 1); what they hold is undefined until
    // Repaint (ClearCanvas) draws all three.
    void Resize(std::int32_t w, std::int32_t h);
    std::int32_t W() const { return w_; }
    std::int32_t H() const { return h_; }

    const QImage& Canvas() const { return canvas_; }
    const QImage& Buffer() const { return buffer_; }
    const QImage& Display() const { return display_; }

    const StrokeState& FreeCurveStroke() const { return freeCurve_; }
    const StrokeState& TargetStroke() const { return target_; }

    // The font the logo line starts from.
    void SetBufferFont(const QFont& font) {
        bufferFont_ = font;
        framed_ = false;
    }
    const QFont& BufferFont() const { return bufferFont_; }
    // The part of the display that controls in front of it cover; texts are kept out of it.
    void SetCovered(const QRect& area) {
        covered_ = area;
        framed_ = false;
    }

    // Pen events, dispatched by style. Positions are display pixels.
    void PenDown(std::uint16_t button, double x, double y);
    void PenMove(std::uint16_t button, double x, double y);

    void ClearCanvas();
    void Repaint(bool showGrid);
    void Recompose();

    void DrawGrid(std::uint32_t color);
    // A press outside the canvas fills nothing.
    void FillCell(std::uint16_t button, double x, double y);
    void FreeCurveInput(std::uint16_t button, double x, double y);
    void TargetInput(std::uint16_t button, double x, double y, std::int32_t penWidth);

    void DrawAreaLines();
    void DrawTargetPattern();
    void DrawPointerReadout(std::uint16_t button, std::int32_t x, std::int32_t y);
    // The readout last drawn; empty before the first or while the readout is off.
    const QString& Readout() const { return readout_; }
    void DrawStatusText();
    void DrawLogo();
    // A text whose top-left is (x, y), or as near to the left of x as lets it be seen whole
    // (see DrawTexts).
    void DrawTextAt(std::int32_t x, std::int32_t y, std::int32_t size, bool bold,
                    const QString& text);

    void CopyCanvasToBuffer();
    void Present();

    // The parts of the display changed since the last call (empty when none), for the window
    // to repaint.
    QRegion TakeChanged() { return std::exchange(changed_, QRegion()); }
    // Pen events recompose the whole frame, as a reference for the area they change.
    void ComposeWholeFrames(bool whole) { wholeFrames_ = whole; }

    // Black, or pink on a black background.
    std::uint32_t MarkColor() const;

  private:
    QRgb Rgb(std::uint32_t color) const;
    // The stroke rule shared by the free-curve and target styles; false when the event is
    // dropped without drawing.
    // `drawn` receives the canvas area it drew on.
    bool StrokeInput(StrokeState& stroke, std::uint16_t button, std::int32_t x, std::int32_t y,
                     std::int32_t penWidth, QRect& drawn);
    // Recomposes the frame within `drawn` (canvas pixels this event changed) and wherever a
    // text of the previous frame or of this one stands; `overlays` draws this frame's
    // overlays on the buffer.
    void ComposeArea(const QRect& drawn, const std::function<void()>& overlays);
    std::int32_t PixelsForPoints(double points) const;
    // Lines of text, the first at (x, y) and each next one `lineStep` lower, all from one left
    // edge. The block moves left as far as it must to be seen whole: not cut at the right
    // edge, not under the covered area and not over a text drawn before in this frame.
    void DrawTexts(std::int32_t x, std::int32_t y, std::int32_t lineStep, std::int32_t size,
                   bool bold, const QStringList& lines);

    DrawingState& state_;
    double dotsPerInch_;
    QPalette palette_;
    std::int32_t w_ = 1, h_ = 1;
    QImage canvas_, buffer_, display_;
    QFont bufferFont_;
    QRect covered_;
    std::vector<QRect> frameTexts_;  // where this frame's texts stand
    QRect clip_;                     // where composition draws: the whole frame but in ComposeArea
    bool placingTexts_ = false;      // overlays only place their texts, drawing nothing
    QRegion changed_;
    QString readout_;
    bool wholeFrames_ = false;
    // The buffer holds a whole frame a pen event composed, with these settings; a pen event
    // may then recompose just the area it changes.
    bool framed_ = false;
    DrawingState framedState_;
    StrokeState freeCurve_, target_;
};

}  // namespace nvc::drawtest
