/*
 * Builds and runs the timed help windows of the drawing test. The two layout functions describe a
 * window as items with twip rectangles, and HelpWindow turns each item into a styled QLabel in
 * item order, so labels_[i] always belongs to layout_.items[i]. FitTexts then shrinks or widens
 * the labels against their neighbours' layout rectangles, and paintEvent draws bullets, bars and
 * title circles from the same rectangles. A one-second timer counts down from 20 in the time-left
 * label and closes the window at zero; Escape closes it earlier.
 */
#include "drawtest/help_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "drawtest/strings.h"
#include "platform/ui/controls.h"
#include "platform/user/language.h"

namespace nvc::drawtest {
namespace {

constexpr std::uint32_t kLabelColor = 0x404040;
constexpr std::uint32_t kHeadingColor = 0x004080;
constexpr std::uint32_t kTitleColor = 0x404000;
constexpr std::uint32_t kCircleColor = 0x4040C0;
// Uses the 0x80000000 + index form of a system colour, so its shade comes from the palette given
// to ui::OleColor rather than from a fixed value.
constexpr std::uint32_t kGreyText = 0x80000011;

// Decoration sizes in twips, converted to pixels only when drawn or placed, so they scale with
// dotsPerInch.
constexpr std::int32_t kBulletTwips = 135;
constexpr std::int32_t kBulletGapTwips = 120;  // between a bullet and its line
constexpr std::int32_t kCircleTwips = 210;
constexpr std::int32_t kCircleGapTwips = 120;  // between the title and each circle
constexpr std::int32_t kBarTwips = 75;
constexpr std::int32_t kMarginTwips = 195;  // left of the headings, right of their bars
constexpr std::int32_t kTextGapTwips = 60;  // least space before what stands right of a text
// The floor of FitTexts' shrinking; a text still too wide at this size keeps it, and its label is
// widened anyway.
constexpr double kSmallestPoints = 6;

QFont ArialFont(double points, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont JapaneseFont(double points, bool bold) {
    QFont font(QStringLiteral("MS UI Gothic"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Labels show a doubled ampersand as one.
QString Caption(QString text) {
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The width a text takes, without the blanks some of the texts end with.
int TextWidth(const QFont& font, QString text) {
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return QFontMetrics(font).horizontalAdvance(text);
}

}  // namespace

// Every text except the key names F4, F5, F6, Esc and the letter keys comes from LoadString in
// langId. Each "(0)" Line shares its row with a "(1)" Key to its right, which FitTexts treats as
// the Line's right bound; the swatches stand right of the colour keys in the same way.
HelpLayout OutOption2Layout(std::uint16_t langId) {
    const auto s = [langId](std::int32_t id) { return LoadString(id, langId); };
    using K = HelpItemKind;
    HelpLayout l;
    l.name = QStringLiteral("f_outoption2");
    l.title = QStringLiteral("Penlab ") + s(115);
    l.clientTwips = QSize(4455, 6765);
    l.countdownPattern = s(116);
    l.centreTitle = true;
    // Switches every font the window sets to the Japanese face.
    l.japaneseFonts = langId == kLangJapanese;
    l.items = {
        {"la_title", K::Title, s(101), {1440, 135, 1410, 480}},
        {"la_size", K::Heading, s(102), {195, 900, 555, 330}},
        {"la_Dot(0)", K::Line, s(105), {1095, 1335, 375, 240}},
        {"la_Dot(1)", K::Key, s(106), {2580, 1335, 1485, 240}},
        {"la_Area(0)", K::Line, s(120), {1095, 1635, 1050, 240}},
        {"la_Area(1)", K::Key, s(107), {2580, 1650, 2070, 240}},
        {"la_ScreenOption", K::Heading, s(103), {195, 2160, 1830, 330}},
        {"la_clsScreen(0)", K::Line, s(108), {1095, 2640, 1305, 240}},
        {"la_clsScreen(1)", K::Key, s(117), {2835, 2640, 915, 240}},
        {"la_viewLogo(0)", K::Line, s(109), {1095, 2960, 1635, 240}},
        {"la_viewLogo(1)", K::Key, "F4", {3045, 2960, 225, 240}},
        {"la_changemonitor(0)", K::Line, s(110), {1095, 3265, 1575, 240}},
        {"la_changemonitor(1)", K::Key, "F5", {3045, 3265, 225, 240}},
        {"la_viewArea(0)", K::Line, s(111), {1095, 3570, 1050, 240}},
        {"la_viewArea(1)", K::Key, "F6", {3045, 3570, 225, 240}},
        {"la_color", K::Heading, s(104), {195, 3945, 765, 330}},
        {"la_drawingcolor(0)", K::Line, s(112), {1095, 4365, 1425, 240}},
        {"la_drawingcolor(1)", K::Key, "'F' or 'f'", {2835, 4365, 675, 240}},
        {"la_tcolor", K::TargetSwatch, {}, {3630, 4395, 345, 165}},
        {"la_backcolor(0)", K::Line, s(113), {1095, 4680, 1095, 240}},
        {"la_backcolor(1)", K::Key, "'B' or 'b'", {2835, 4680, 750, 240}},
        {"la_bcolor", K::BackSwatch, {}, {3645, 4725, 345, 165}},
        {"la_exit", K::Heading, s(119), {195, 5175, 465, 330}},
        {"la_ExitProgram(0)", K::Line, s(114), {1095, 5565, 1305, 240}},
        {"la_ExitProgram(1)", K::Key, "Esc", {3045, 5565, 315, 240}},
        {"la_TimeLeft", K::TimeLeft, {}, {495, 6315, 3585, 180}},
    };
    return l;
}

// Fixed English texts: each Line carries its key in the same string, aligned by runs of blanks, so
// there are no Key items. Unlike OutOption2Layout it sets neither japaneseFonts nor centreTitle,
// and it is the one that sets positionTwips.
HelpLayout OptionLayout() {
    using K = HelpItemKind;
    HelpLayout l;
    l.name = QStringLiteral("f_option");
    l.title = QStringLiteral("Penlab Menu Definition");
    l.clientTwips = QSize(4530, 8010);
    l.positionTwips = QPoint(6030, 1320);
    l.countdownPattern = QStringLiteral("(This window will be closed after %d sec.)");
    l.items = {
        {"la_title", K::Title, "Menu", {1545, 255, 1050, 480}},
        {"la_style", K::Heading, "Drawing Style", {180, 1020, 1725, 330}},
        {"la_changeStyle", K::Line, "Change Style       'N' or 'n'", {1065, 1575, 2445, 240}},
        {"la_styleNote", K::Note, "(Fill into Grid/Dot && FreeCurve)", {1035, 1965, 2925, 240}},
        {"la_size", K::Heading, "Size", {180, 2280, 555, 330}},
        {"la_dotGrid", K::Line, "Dot/Grid:            Down/Up Arrow", {1020, 2715, 3045, 240}},
        {"la_area",
         K::Line,
         "Area :                Left/Right Arrow             ",
         {1035, 3030, 3855, 240}},
        {"la_ScreenOption", K::Heading, "Screen Option", {180, 3540, 1830, 330}},
        {"la_clsScreen", K::Line, "Clear Screen:       Spacebar", {990, 4035, 2640, 240}},
        {"la_viewLogo", K::Line, "View Logo(Help):    F4", {990, 4350, 2100, 240}},
        {"la_changemonitor", K::Line, "Change Monitor:     F5", {990, 4650, 2100, 240}},
        {"la_viewArea", K::Line, "View Area:              F6", {990, 4935, 2115, 240}},
        {"la_color", K::Heading, "Color ", {180, 5325, 765, 330}},
        {"la_drawingcolor", K::Line, "Drawing Color:      'F' or 'f'", {1035, 5730, 2460, 240}},
        {"la_tcolor", K::TargetSwatch, {}, {3615, 5775, 345, 165}},
        {"la_backcolor", K::Line, "Back Color:           'B' or 'b'", {1035, 6045, 2505, 240}},
        {"la_bcolor", K::BackSwatch, {}, {3630, 6090, 345, 165}},
        {"la_exit", K::Heading, "Exit", {180, 6540, 465, 330}},
        {"la_ExitProgram", K::Line, "Exit Program:       Esc", {1080, 6930, 2040, 240}},
        {"la_TimeLeft", K::TimeLeft, {}, {480, 7695, 3585, 180}},
    };
    return l;
}

HelpWindow::HelpWindow(const HelpLayout& layout, ui::Scheduler& scheduler,
                       std::uint32_t targetColor, std::uint32_t backColor, double dotsPerInch,
                       QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      layout_(layout),
      dotsPerInch_(dotsPerInch),
      timer1_(scheduler) {
    setObjectName(layout.name);
    setWindowTitle(layout.title);
    // The client size is fixed from the layout's twips, so FitTexts' margins and paintEvent's
    // rightEdge are measured against a width that cannot change.
    setFixedSize(Px(layout.clientTwips.width()), Px(layout.clientTwips.height()));
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
    // Set before any label exists, so the labels inherit it; the time-left label keeps it, because
    // its case sets a font only for non-Japanese layouts.
    if (layout.japaneseFonts) setFont(JapaneseFont(9, false));

    // Taken after the white background is set; ui::OleColor resolves system-colour values such as
    // kGreyText and kColorButtonFace against it.
    const QPalette system = palette();
    for (const HelpItem& item : layout.items) {
        auto* label = ui::MakeControl<QLabel>(this, item.name);
        // Pushed in item order, which FitTexts relies on when it pairs labels_[i] with
        // layout_.items[i].
        labels_.push_back(label);
        label->setGeometry(PxRect(item.twips));
        // Texts stay on one line, so FitTexts can compare a single measured width with the room on
        // that line.
        label->setWordWrap(false);
        QPalette p = label->palette();
        const auto setColor = [&](QPalette::ColorRole role, std::uint32_t color) {
            p.setColor(role, ui::OleColor(color, system));
        };
        switch (item.kind) {
            case HelpItemKind::Title:
                // Kept so that FitTexts can take the circles' room from the title and TitleCircles
                // can place the circles beside it.
                title_ = label;
                setColor(QPalette::WindowText, kTitleColor);
                label->setFont(layout.japaneseFonts ? JapaneseFont(20, true)
                                                    : ArialFont(20.25, true));
                if (layout.centreTitle) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                break;
            case HelpItemKind::Heading:
                setColor(QPalette::WindowText, kHeadingColor);
                label->setFont(layout.japaneseFonts ? JapaneseFont(9, false)
                                                    : ArialFont(14.25, false));
                break;
            case HelpItemKind::Line:
            case HelpItemKind::Key:
            case HelpItemKind::Note:
                setColor(QPalette::WindowText,
                         item.kind == HelpItemKind::Note ? kGreyText : kLabelColor);
                label->setFont(layout.japaneseFonts ? JapaneseFont(9, false)
                                                    : ArialFont(9.75, true));
                break;
            case HelpItemKind::TargetSwatch:
            // Swatches carry no text, so FitTexts skips them as texts, but it still counts their
            // rectangles as neighbours to the right of the colour keys.
            case HelpItemKind::BackSwatch:
                setColor(QPalette::Window,
                         item.kind == HelpItemKind::TargetSwatch ? targetColor : backColor);
                label->setAutoFillBackground(true);
                label->setFrameShape(QFrame::Box);
                label->setLineWidth(1);
                break;
            case HelpItemKind::TimeLeft: {
                // The window's own font, small enough for the line to fit its width; the line
                // grows downwards when the font is taller than the line.
                if (!layout.japaneseFonts) label->setFont(ArialFont(8, false));
                label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                QRect r = label->geometry();
                // The height only grows: with the 180-twip line of both layouts, a font taller
                // than that line pushes the label's bottom down while its top stays.
                r.setHeight(std::max(r.height(), label->fontMetrics().height()));
                label->setGeometry(r);
                timeLeft_ = label;
                break;
            }
        }
        label->setPalette(p);
        label->setText(Caption(item.text));
    }

    timer1_.SetInterval(1000);
    timer1_.OnTick([this] { Tick(); });
    timer1_.SetEnabled(true);
    // The label shows 20 at once and the counter then becomes 1, so the first tick shows 19 and
    // the window closes on the twentieth tick, about 20 seconds after opening.
    helpCountdown_ = 0;
    // timeLeft_ is set only by a TimeLeft item, so a layout needs one; both layouts here end with
    // it.
    timeLeft_->setText(CountdownText(layout.countdownPattern, 20 - helpCountdown_));
    helpCountdown_ = 1;
    FitTexts();  // the countdown is never wider than at 20
}

// The layout was measured in one set of faces; the faces found here can be wider. Each text
// has the room on its line up to what stands to its right (another text, a swatch) or the
// window's margin, a centred one as much to its left, the title less the room of its circles.
// A text wider than its label takes more of that room; one wider than the room is set in a
// smaller size until it fits, so no text is cut or runs under something else.
void HelpWindow::FitTexts() {
    const int gap = Px(kTextGapTwips);
    const int margin = Px(kMarginTwips);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        QLabel* label = labels_[i];
        if (label->text().isEmpty()) continue;
        // Bounds come from the layout rectangles, not from current geometry, so a neighbour
        // widened earlier in this loop does not change the room of later labels.
        const QRect line = PxRect(layout_.items[i].twips);
        // For the title, the room of a circle and its gap is kept free on both sides, matching
        // where TitleCircles puts the circles.
        const int circles = label == title_ ? Px(kCircleTwips) + Px(kCircleGapTwips) : 0;
        int left = margin + circles;
        int right = width() - margin - circles;
        // Only items whose rows overlap this one vertically limit it; one starting right of this
        // line's left edge bounds the right side, and any other, including one with the same left
        // edge, bounds the left.
        for (std::size_t j = 0; j < labels_.size(); ++j) {
            const QRect other = PxRect(layout_.items[j].twips);
            if (j == i || other.top() > line.bottom() || other.bottom() < line.top()) continue;
            if (other.left() > line.left()) {
                right = std::min(right, other.left() - gap);
            } else {
                left = std::max(left, other.right() + 1 + gap);
            }
        }
        const bool centred = label->alignment() & Qt::AlignHCenter;
        const int middle = line.left() + line.width() / 2;
        // Example: a centred title with middle 240, left bound 60 and right bound 400 gets 2 *
        // min(180, 160) = 320 pixels; a left-aligned line starting at 100 with right bound 300
        // gets 200.
        const int room =
            centred ? 2 * std::min(middle - left, right - middle) : right - line.left();

        QFont font = label->font();
        // Shrinks in 0.25-point steps (9.75, 9.5, 9.25…), stopping at the first size that fits or
        // at kSmallestPoints.
        while (TextWidth(font, label->text()) > room && font.pointSizeF() > kSmallestPoints) {
            font.setPointSizeF(std::max(font.pointSizeF() - 0.25, kSmallestPoints));
        }
        label->setFont(font);
        const QRect g = label->geometry();
        // Widening follows the final width; a centred label grows half each way, so an extra 7
        // pixels moves its left edge 3 out and its right edge 4 out.
        if (const int extra = TextWidth(font, label->text()) - g.width(); extra > 0) {
            const int before = centred ? extra / 2 : 0;
            label->setGeometry(g.adjusted(-before, 0, extra - before, 0));
        }
    }
}

// Works from the title label's current geometry, after FitTexts may have widened it: each circle
// is centred vertically on the label and kept kCircleGapTwips clear of its left or right edge.
std::array<QRect, 2> HelpWindow::TitleCircles() const {
    const QRect t = title_->geometry();
    const int size = Px(kCircleTwips), gap = Px(kCircleGapTwips);
    const int top = t.top() + (t.height() - size) / 2;
    return {QRect(t.left() - gap - size, top, size, size),
            QRect(t.right() + 1 + gap, top, size, size)};
}

std::int32_t HelpWindow::Px(std::int32_t twips) const {
    return ui::TwipsToPixels(twips, dotsPerInch_);
}

QRect HelpWindow::PxRect(const QRect& twips) const {
    return QRect(Px(twips.left()), Px(twips.top()), Px(twips.width()), Px(twips.height()));
}

// n counts down 19, 18, …, 1 across ticks; at n = 0 the window closes instead of showing 0.
void HelpWindow::Tick() {
    const std::int32_t n = 20 - helpCountdown_;
    if (n >= 1) {
        timeLeft_->setText(CountdownText(layout_.countdownPattern, n));
        ++helpCountdown_;
    } else {
        close();
    }
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window before the countdown ends; other keys do nothing here.
    if (event->key() == Qt::Key_Escape) close();
}

void HelpWindow::closeEvent(QCloseEvent* event) {
    // Disables timer1_ whatever closed the window (Escape, the close button or Tick) before
    // accepting.
    timer1_.SetEnabled(false);
    event->accept();
}

// The decorations without text: a bullet before each line, two circles beside the title and
// a thin framed bar under each heading.
void HelpWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette system = palette();
    // The right end of the heading bars, 195 twips in from the client's right side. Everything
    // here is drawn from layout twips through PxRect, so only the title circles follow any
    // widening done by FitTexts.
    const std::int32_t rightEdge = layout_.clientTwips.width() - 195;
    for (const HelpItem& item : layout_.items) {
        const QRect& t = item.twips;
        switch (item.kind) {
            case HelpItemKind::Title:
                painter.setPen(Qt::NoPen);
                painter.setBrush(ui::OleColor(kCircleColor, system));
                for (const QRect& circle : TitleCircles()) painter.drawEllipse(circle);
                break;
            case HelpItemKind::Heading:
                painter.setPen(ui::OleColor(kLabelColor, system));
                painter.setBrush(Qt::white);
                // Just below the heading's text, above the first line of its section.
                painter.drawRect(PxRect(
                    QRect(t.left(), t.top() + t.height() - 20, rightEdge - t.left(), kBarTwips)));
                break;
            case HelpItemKind::Line:
                painter.setPen(Qt::NoPen);
                painter.setBrush(ui::OleColor(kLabelColor, system));
                // Example: la_Dot(0) at {1095, 1335, 375, 240} gets a 135-twip square at x 1095 −
                // 135 − 120 = 840 and y 1335 + (240 − 135) / 2 = 1387, with integer division.
                painter.drawRect(PxRect(QRect(t.left() - kBulletTwips - kBulletGapTwips,
                                              t.top() + (t.height() - kBulletTwips) / 2,
                                              kBulletTwips, kBulletTwips)));
                break;
            default:
                break;
        }
    }
}

}  // namespace nvc::drawtest
