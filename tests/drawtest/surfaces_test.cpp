#include "drawtest/surfaces.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <random>

#include "tests/drawtest/pixel_colours.h"

namespace nvc::drawtest {
namespace {

using namespace pixels;

class SurfacesTest : public ::testing::Test {
  protected:
    SurfacesTest() : surfaces_(state_, 96.0, QApplication::palette()) {}

    void Layout(std::int32_t w, std::int32_t h) {
        surfaces_.Resize(w, h);
        surfaces_.ClearCanvas();
    }
    QRgb Canvas(int x, int y) const { return surfaces_.Canvas().pixel(x, y); }
    QRgb Shown(int x, int y) const { return surfaces_.Display().pixel(x, y); }
    // Columns of row `y` of the canvas that have colour `c`.
    std::vector<int> ColumnsWith(int y, QRgb c) const {
        std::vector<int> xs;
        for (int x = 0; x < surfaces_.Canvas().width(); ++x) {
            if (Canvas(x, y) == c) xs.push_back(x);
        }
        return xs;
    }

    DrawingState state_;
    Surfaces surfaces_;
};

TEST_F(SurfacesTest, GridOfFiveOn1024LeavesANarrowLastColumnWithoutClosingLine) {
    state_.Style = kStyleFill;
    state_.GridSize = 5;
    Layout(1024, 768);
    std::vector<int> expected;
    for (int x = 0; x <= 1020; x += 5) expected.push_back(x);
    EXPECT_EQ(ColumnsWith(2, kBlackRgb), expected);
    // Rows: 765 gets a line (3 pixels remain), the bottom row does not.
    EXPECT_EQ(Canvas(2, 765), kBlackRgb);
    EXPECT_EQ(Canvas(2, 767), kWhite);
    EXPECT_EQ(Shown(1020, 300), kBlackRgb);  // presented
}

TEST_F(SurfacesTest, FillCellKeepsGridLinesAndFillsTheLastColumnToTheEdge) {
    state_.Style = kStyleFill;
    state_.GridSize = 5;
    Layout(1024, 768);
    surfaces_.PenDown(kButtonLeft, 7.4, 12.0);     // cell 5..10, 10..15
    surfaces_.PenDown(kButtonLeft, 1022.6, 12.0);  // rounds to 1023: the last column
    const std::vector<int> red = ColumnsWith(13, kRed);
    const std::vector<int> expected{6, 7, 8, 9, 1021, 1022, 1023};
    EXPECT_EQ(red, expected);
    EXPECT_EQ(Canvas(8, 10), kBlackRgb);
    EXPECT_EQ(Canvas(8, 11), kRed);
    EXPECT_EQ(Canvas(8, 14), kRed);
    EXPECT_EQ(Canvas(8, 15), kBlackRgb);
    EXPECT_EQ(Shown(1023, 13), kRed);
    surfaces_.PenMove(kButtonLeft, 300, 300);  // moves do nothing in this style
    EXPECT_EQ(Canvas(301, 301), kWhite);
}

TEST_F(SurfacesTest, BottomRowOfCellsIsFilledToTheEdge) {
    state_.Style = kStyleFill;
    state_.GridSize = 5;
    Layout(1024, 768);
    surfaces_.PenDown(kButtonLeft, 2, 767);  // y1 = 766, h = 2
    EXPECT_EQ(Canvas(2, 766), kRed);
    EXPECT_EQ(Canvas(2, 767), kRed);
    EXPECT_EQ(Canvas(2, 765), kBlackRgb);
}

TEST_F(SurfacesTest, FillPressesOnTheEdgeStayOnTheCanvasAndPressesOutsideFillNothing) {
    state_.Style = kStyleFill;
    for (const std::int32_t g : {4, 8}) {  // cells that end exactly at the edges of 1024 x 768
        SCOPED_TRACE(g);
        state_.GridSize = g;
        Layout(1024, 768);
        // Sub-pixel positions in the last column or row round onto the edge.
        surfaces_.PenDown(kButtonLeft, 1023.6, 502);
        surfaces_.PenDown(kButtonLeft, 502, 767.6);
        EXPECT_EQ(Canvas(1023, 502), kRed);
        EXPECT_EQ(Canvas(1024 - g + 1, 502), kRed);
        EXPECT_EQ(Canvas(1024 - g, 502), kBlackRgb);  // the grid line before the last cell
        EXPECT_EQ(Canvas(502, 767), kRed);
        EXPECT_EQ(Canvas(502, 768 - g + 1), kRed);

        // A double click whose cursor has left the window.
        const QImage before = surfaces_.Display();
        for (const auto& [x, y] : {std::pair{1024.0, 502.0},
                                   {2000.0, 502.0},
                                   {-0.4, 502.0},
                                   {502.0, 768.0},
                                   {502.0, -50.0},
                                   {std::nan(""), 502.0}}) {
            surfaces_.PenDown(kButtonLeft, x, y);
        }
        EXPECT_EQ(surfaces_.Display(), before);
    }
}

TEST_F(SurfacesTest, FreeCurveStrokeDotsLinesAndEndsOnAButtonlessMove) {
    state_.Style = kStyleFreeCurve;
    state_.DotSize = 4;
    state_.ViewXY = true;
    Layout(1024, 768);

    surfaces_.PenDown(kButtonLeft, 100, 100);
    EXPECT_EQ(ColumnsWith(100, kRed), (std::vector<int>{98, 99, 100, 101}));  // 4 pixels wide
    surfaces_.PenMove(kButtonLeft, 200, 100);
    EXPECT_EQ(Canvas(150, 100), kRed);
    EXPECT_EQ(surfaces_.FreeCurveStroke().LastButton, kButtonLeft);

    surfaces_.PenMove(kButtonNone, 300, 300);  // the release shows up as this move
    EXPECT_EQ(surfaces_.FreeCurveStroke().LastButton, kButtonNone);
    EXPECT_EQ(Canvas(250, 200), kWhite);  // no segment to the buttonless move
    const QImage afterRelease = surfaces_.Display();
    surfaces_.PenMove(kButtonNone, 400, 400);
    EXPECT_EQ(surfaces_.Display(), afterRelease);  // dropped before any drawing

    surfaces_.PenDown(kButtonLeft, 500, 500);  // a new stroke starts with a dot
    EXPECT_EQ(Canvas(400, 400), kWhite);
    EXPECT_EQ(Canvas(500, 500), kRed);
}

TEST_F(SurfacesTest, TwoPressesWithoutAReleaseAreJoined) {
    state_.Style = kStyleFreeCurve;
    state_.DotSize = 1;
    Layout(1024, 768);
    surfaces_.PenDown(kButtonLeft, 100, 100);
    surfaces_.PenDown(kButtonLeft, 200, 100);
    EXPECT_EQ(ColumnsWith(100, kRed).size(), 101u);
}

TEST_F(SurfacesTest, TargetStyleUsesItsOwnStrokeAndPenWidths) {
    state_.Style = kStyleTarget;
    state_.DotSize = 8;
    Layout(1024, 768);
    surfaces_.PenDown(kButtonLeft, 300, 300);  // width 2
    EXPECT_EQ(ColumnsWith(300, kRed), (std::vector<int>{299, 300}));
    surfaces_.PenMove(kButtonLeft, 300, 400);  // width 1
    EXPECT_EQ(ColumnsWith(350, kRed), (std::vector<int>{300}));
    EXPECT_EQ(surfaces_.TargetStroke().LastButton, kButtonLeft);
    EXPECT_EQ(surfaces_.FreeCurveStroke().LastButton, kButtonNone);
}

TEST(TargetPatternTest, GeometryAt1024By768) {
    const TargetPattern p = ComputeTargetPattern(1024, 768);
    EXPECT_EQ(p.x0, 51);
    EXPECT_EQ(p.y0, 51);
    EXPECT_EQ(p.x1, 973);
    EXPECT_EQ(p.y1, 717);
    EXPECT_EQ(p.dotRadius, 2);
    EXPECT_EQ(p.marginRadius, 6);
    ASSERT_EQ(p.dots.size(), 81u);
    EXPECT_EQ(p.dots.front(), QPointF(102, 77));
    EXPECT_EQ(p.dots.back(), QPointF(918, 693));
    ASSERT_EQ(p.margins.size(), 40u);
    EXPECT_EQ(p.margins.front(), QPointF(25.5, 77));
    EXPECT_EQ(p.margins.back(), QPointF(1024 - 25.5, 768 - 25.5));
}

TEST_F(SurfacesTest, TargetPatternIsDrawnOverTheBufferOnly) {
    state_.Style = kStyleTarget;
    Layout(1024, 768);
    EXPECT_EQ(Shown(51, 300), kBlueRgb);
    EXPECT_EQ(Shown(973, 300), kBlueRgb);
    EXPECT_EQ(Shown(500, 717), kBlueRgb);
    EXPECT_EQ(Shown(102 + 2, 77), kBlueRgb);  // a dot's outline
    EXPECT_EQ(Shown(26 + 6, 77), kGreenRgb);  // a margin target's outline
    EXPECT_EQ(Canvas(51, 300), kWhite);
}

TEST_F(SurfacesTest, OnBlackEveryMarkIsPinkButMarginTargetsStayGreen) {
    state_.Style = kStyleTarget;
    state_.BackColor = 0x000000;
    Layout(1024, 768);
    EXPECT_EQ(Shown(51, 300), kPinkRgb);
    EXPECT_EQ(Shown(26 + 6, 77), kGreenRgb);

    state_.Style = kStyleFreeCurve;
    state_.AreaLine = true;
    state_.Area = 6;
    Layout(1024, 768);
    EXPECT_EQ(Shown(10, 300), kPinkRgb);
    EXPECT_EQ(Shown(1014, 300), kPinkRgb);
}

TEST_F(SurfacesTest, AreaLinesDivideTheInnerFrame) {
    state_.Style = kStyleFreeCurve;
    state_.AreaLine = true;
    state_.Area = 4;
    Layout(1024, 768);  // sx = 251: lines at 10, 261, 512, 763, 1014
    std::vector<int> xs;
    for (int x = 0; x < 1024; ++x) {
        if (Shown(x, 5) == kBlackRgb) xs.push_back(x);
    }
    EXPECT_EQ(xs, (std::vector<int>{10, 261, 512, 763, 1014}));
}

TEST_F(SurfacesTest, AreaLinesOnATinyWindowEnd) {
    state_.Style = kStyleFreeCurve;
    state_.AreaLine = true;
    state_.Area = 12;
    for (const auto& [w, h] : {std::pair{5, 5}, {1, 1}, {20, 20}, {31, 3}}) {
        Layout(w, h);  // the step would round to 0 here
        surfaces_.Recompose();
    }
    SUCCEED();
}

int InkIn(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) n += image.pixel(x, y) != kWhite;
    }
    return n;
}

// Near the right edge a text moves left rather than lose its end, and the status text moves
// left of the readout rather than run into it.
TEST_F(SurfacesTest, TextsAtTheBottomRightAreSeenWhole) {
    state_.Style = kStyleFreeCurve;
    state_.ViewXY = true;
    state_.ViewExplain = true;
    state_.DotSize = 4;
    Layout(1024, 768);
    const QRect elsewhere(0, 90, 1024, 40), bottom(0, 768 - 40, 1024, 40);
    // A drag that left the window: the widest readout.
    const QString readout = PointerReadoutText(kButtonLeft, -10000, -10000);
    surfaces_.CopyCanvasToBuffer();
    surfaces_.DrawTextAt(10, 100, 11, false, readout);
    const int readoutInk = InkIn(surfaces_.Buffer(), elsewhere);
    surfaces_.CopyCanvasToBuffer();
    surfaces_.DrawTextAt(10, 100, 10, false, QStringLiteral("DSize: 4"));
    const int statusInk = InkIn(surfaces_.Buffer(), elsewhere);
    ASSERT_GT(readoutInk, 0);
    ASSERT_GT(statusInk, 0);

    surfaces_.PenDown(kButtonLeft, -10000, -10000);
    EXPECT_EQ(InkIn(surfaces_.Display(), bottom), readoutInk + statusInk);
}

TEST(PointerReadoutTest, Format) {
    EXPECT_EQ(PointerReadoutText(kButtonLeft, 512, 384), QStringLiteral(" (+)0512, 0384"));
    EXPECT_EQ(PointerReadoutText(kButtonNone, 5, 12345), QStringLiteral(" (-)0005, 12345"));
    EXPECT_EQ(PointerReadoutText(kButtonRight, -3, 0), QStringLiteral(" (+)-0003, 0000"));
}

TEST_F(SurfacesTest, OverlayTextsAreDrawnInTheMarkColourWhereTheyBelong) {
    state_.Style = kStyleFreeCurve;
    state_.BackColor = 0x000000;
    state_.ViewXY = true;
    state_.ViewExplain = true;
    Layout(1024, 768);
    const auto pinkIn = [&](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (Shown(x, y) == kPinkRgb) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(pinkIn(QRect(0, 256, 1024, 40)));    // logo at the top of the middle band
    EXPECT_TRUE(pinkIn(QRect(864, 738, 60, 20)));    // "DSize: 4"
    EXPECT_FALSE(pinkIn(QRect(924, 738, 100, 20)));  // no readout before a pen event
    surfaces_.PenDown(kButtonLeft, 512, 384);
    EXPECT_TRUE(pinkIn(QRect(924, 738, 100, 20)));

    state_.ViewExplain = false;
    state_.ViewXY = false;
    Layout(1024, 768);
    EXPECT_FALSE(pinkIn(QRect(0, 0, 1024, 768)));
}

// A pen event recomposes only the area it changes; the display must come out exactly as
// when the whole frame is recomposed, and every pixel that changed on it must lie in the area
// the window is told to repaint. Strokes run through the texts at the bottom right (which move
// as the readout's width changes and as they dodge the covered corner), the logo band and the
// edges, with buttonless moves and presses in between.
TEST(PartialCompositionTest, SameDisplayAsWholeFramesAndChangesWithinTheReportedArea) {
    struct Case {
        const char* name;
        DrawingState state;
    };
    DrawingState freeCurve;
    freeCurve.Style = kStyleFreeCurve;
    freeCurve.DotSize = 7;
    freeCurve.ViewXY = freeCurve.ViewExplain = freeCurve.AreaLine = true;
    DrawingState onBlack = freeCurve;
    onBlack.BackColor = 0x000000;
    onBlack.DotSize = 2;
    DrawingState target;
    target.Style = kStyleTarget;
    target.ViewExplain = true;
    DrawingState fill;
    fill.ExtendedMode = fill.ViewXY = fill.ViewExplain = true;
    fill.GridSize = 13;
    const Case cases[] = {{"free curve", freeCurve},
                          {"free curve on black", onBlack},
                          {"target", target},
                          {"fill", fill}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawingState partialState = c.state, wholeState = c.state;
        Surfaces partial(partialState, 96.0, QApplication::palette());
        Surfaces whole(wholeState, 96.0, QApplication::palette());
        whole.ComposeWholeFrames(true);
        for (Surfaces* s : {&partial, &whole}) {
            s->Resize(480, 360);
            s->SetCovered(QRect(400, 280, 80, 80));
            s->ClearCanvas();
        }
        partial.TakeChanged();
        std::mt19937 rng(7);
        double x = 240, y = 180;
        for (int i = 0; i < 400; ++i) {
            // Mostly short moves, now and then a jump: to the texts' corner, anywhere, or far
            // outside, which widens the readout and moves the texts left.
            if (rng() % 20 == 0) {
                switch (rng() % 3) {
                    case 0:
                        x = 340 + rng() % 140;
                        y = 300 + rng() % 60;
                        break;
                    case 1:
                        x = rng() % 480;
                        y = rng() % 360;
                        break;
                    default:
                        x = -double(rng() % 2000);
                        y = -double(rng() % 2000);
                        break;
                }
            } else {
                x = std::clamp(x + double(int(rng() % 61) - 30), -20.0, 500.0);
                y = std::clamp(y + double(int(rng() % 61) - 30), -20.0, 380.0);
            }
            const std::uint16_t button = rng() % 8 == 0 ? kButtonNone : kButtonLeft;
            const bool press = rng() % 16 == 0;
            const QImage before = partial.Display();
            for (Surfaces* s : {&partial, &whole}) {
                if (press)
                    s->PenDown(kButtonLeft, x, y);
                else
                    s->PenMove(button, x, y);
            }
            ASSERT_EQ(partial.Display(), whole.Display()) << "event " << i;
            const QRegion changed = partial.TakeChanged();
            const QImage& after = partial.Display();
            const int width = after.width(), height = after.height();
            for (int py = 0; py < height; ++py) {
                const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(py));
                const auto* now = reinterpret_cast<const QRgb*>(after.constScanLine(py));
                for (int px = 0; px < width; ++px) {
                    if (was[px] != now[px]) {
                        ASSERT_TRUE(changed.contains(QPoint(px, py)))
                            << "event " << i << " changed " << px << "," << py
                            << " outside the area";
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace nvc::drawtest
