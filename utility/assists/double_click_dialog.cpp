/*
 * A fixed-size dialog for choosing the double-click time and rectangle, laid out in twips
 * converted at the logical DPI. A vertical scroll bar holds the time negated, and two horizontal
 * bars hold the width and height. Their change handlers update the value labels, enable the Apply
 * button cbOk_[2] and redraw the example box. ExampleArea draws the box and the pen and counts
 * double-clicks inside the box in txtDblCount_. The example button toggles a scheduler timer whose
 * ticks move the pen through four phases timed by the chosen time. Apply hands Chosen() to onApply
 * and reports a refusal through messageBox; OK applies and then closes, and Cancel only closes.
 */
#include "utility/assists/double_click_dialog.h"

#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "common/rounding.h"
#include "platform/ui/controls.h"
#include "utility/texts/japanese_face.h"

namespace nvc::assists {
namespace {

constexpr std::int32_t kExampleSize = 100;  // pixels
constexpr std::int32_t kPenSize = 32;       // pixels
// The example area's background colour.
const QColor kExampleBack(171, 184, 139);

// The demonstration's phase survives the dialog: the next opening goes on where it stopped.
int demoPhase = 0;

// A pen pointing down-left, its tip at the picture's bottom-left corner.
QPixmap PenPicture() {
    // Drawn on a 32 × 32 transparent pixmap; the body is a slanted strip from the tip at (1,31) up
    // to (25,1)–(31,7).
    QPixmap pen(kPenSize, kPenSize);
    pen.fill(Qt::transparent);
    QPainter p(&pen);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(1, 31);
    body.lineTo(5, 21);
    body.lineTo(25, 1);
    body.lineTo(31, 7);
    body.lineTo(11, 27);
    body.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(40, 70, 160));
    p.drawPath(body);
    p.setBrush(Qt::white);
    // The white triangle covers the body's tip end, between (1,31) and the corners (5,21) and
    // (11,27).
    p.drawPolygon(QPolygonF({QPointF(1, 31), QPointF(5, 21), QPointF(11, 27)}));
    return pen;
}

template <class Control>
Control* Captioned(QWidget* parent, const char* name, const QString& caption = {}) {
    auto* control = ui::MakeControl<Control>(parent, QString::fromLatin1(name));
    control->setText(caption);
    return control;
}

QGroupBox* Frame(QWidget* parent, const char* name) {
    return ui::MakeControl<QGroupBox>(parent, QString::fromLatin1(name));
}

// A Japanese system's faces: every control in the Japanese face, the buttons at 10 points, and
// nothing bold or italic but the bold title.
void SetJapaneseFonts(QWidget& dialog, const QLabel& title) {
    const QString face = texts::JapaneseFace();
    QList<QWidget*> controls = dialog.findChildren<QWidget*>();
    controls.prepend(&dialog);
    for (QWidget* control : controls) {
        if (control->objectName().isEmpty()) continue;
        QFont font = control->font();
        font.setFamily(face);
        if (qobject_cast<QPushButton*>(control)) {
            font.setBold(false);
            font.setPointSize(10);
        } else if (qobject_cast<QGroupBox*>(control)) {
            font.setBold(false);
            font.setItalic(false);
        } else if (qobject_cast<QLabel*>(control)) {
            font.setBold(control == &title);
        }
        control->setFont(font);
    }
}

}  // namespace

// pic_exam: the box of the chosen rectangle, the pen of the demonstration, and the place to
// try a double-click in.
class ExampleArea final : public QWidget {
  public:
    // One pixmap is made here and reused for every paint.
    explicit ExampleArea(QWidget* parent) : QWidget(parent), pen_(PenPicture()) {
        setObjectName(QStringLiteral("pic_exam"));
        setFixedSize(kExampleSize, kExampleSize);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Example area"));
    }

    // Clears the area and draws the box of w × h pixels in its middle.
    void DrawBox(std::int32_t w, std::int32_t h) {
        // Centres the box in the area: in the 100-pixel area a 30-pixel box starts at 35. The pen
        // is removed until DrawPen places it again.
        box_ = QRect(rnd((width() - w) / 2.0), rnd((height() - h) / 2.0), w, h);
        penAt_.reset();
        update();
    }
    void DrawPen(QPoint at) {
        penAt_ = at;
        update();
    }
    const QRect& Box() const { return box_; }

    std::function<void(QPoint)> onDoubleClick;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kExampleBack);
        p.setPen(Qt::white);
        // The outline's lines are the box's first and last pixel rows and columns.
        p.drawRect(box_.left(), box_.top(), box_.width() - 1, box_.height() - 1);
        // The pen is drawn only after DrawPen and until the next DrawBox.
        if (penAt_) p.drawPixmap(*penAt_, pen_);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The position is in the area's own coordinates, as the hit test against Box() needs.
        if (onDoubleClick) onDoubleClick(event->position().toPoint());
    }

  private:
    QPixmap pen_;
    QRect box_;
    std::optional<QPoint> penAt_;
};

// Adds one to a count, modulo 100, whatever the text holds. Leading blanks and one sign are read,
// digits are taken, and anything after them is ignored. "" gives "1", "99" gives "0", "123" gives
// "24", "abc" gives "1" and "-5" gives "-4".
std::string NextDblCount(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos) return "1";
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    std::int32_t rest = 0;  // the number modulo 100, however many digits it has
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        rest = (rest * 10 + (text[i] - '0')) % 100;
    return std::to_string(((negative ? -rest : rest) + 1) % 100);
}

DoubleClickDialog::DoubleClickDialog(ui::Scheduler& scheduler, const texts::Language& language,
                                     const DoubleClickValues& initial, std::int32_t displayWidth,
                                     QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      language_(language),
      displayWidth_(displayWidth),
      timer1_(scheduler) {
    setObjectName(QStringLiteral("f_DblClick"));
    // With deletion on close off, close() only hides the dialog, so it can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    const double dpi = logicalDpiX();
    // A twip is 1/1440 inch, so at 96 dpi this makes the dialog 413 × 410 pixels.
    setFixedSize(ui::TwipsToPixels(6195, dpi), ui::TwipsToPixels(6150, dpi));

    laTitle_ = Captioned<QLabel>(this, "la_title");
    QFont title(QStringLiteral("Arial"));
    title.setPointSizeF(14.25);
    title.setBold(true);
    title.setItalic(true);
    title.setUnderline(true);
    laTitle_->setFont(title);
    Place(laTitle_, 240, 120, 5700, 420);

    auto* fraTime = Frame(this, "fra_time");
    Place(fraTime, 240, 720, 1320, 3360);
    vscTime_ = ui::MakeControl<QScrollBar>(fraTime, QStringLiteral("vsc_Time"));
    vscTime_->setOrientation(Qt::Vertical);
    // The slowest time at the top: the bar holds the time negated, so its top end is 900 and its
    // arrows and keys move the way they point.
    vscTime_->setRange(-kDoubleClickTimeMax, -kDoubleClickTimeMin);
    // Paging moves the time by 50 milliseconds.
    vscTime_->setPageStep(50);
    // The scroll bars never take the focus, so they never show a focus mark.
    vscTime_->setFocusPolicy(Qt::NoFocus);
    Place(vscTime_, 480, 600, 300, 2280);
    Place(Captioned<QLabel>(fraTime, "Label_S", QStringLiteral("S")), 840, 600, 300, 285);
    Place(Captioned<QLabel>(fraTime, "Label_F", QStringLiteral("F")), 840, 2595, 300, 285);

    auto* fraArea = Frame(this, "fra_area");
    Place(fraArea, 1680, 720, 4275, 1560);
    for (std::size_t i = 0; i < 2; ++i) {
        // The width row sits at 420 twips and the height row 600 lower, at 1020.
        const int top = 420 + static_cast<int>(i) * 600;
        auto* label = ui::MakeControl<QLabel>(fraArea, QStringLiteral("la_area(%1)").arg(i));
        Place(label, 180, top, 900, 285);
        hscArea_[i] = ui::MakeControl<QScrollBar>(fraArea, QStringLiteral("hsc_Area(%1)").arg(i));
        hscArea_[i]->setOrientation(Qt::Horizontal);
        hscArea_[i]->setRange(kAreaMin, kAreaMax);
        // Paging changes a side by 4 pixels.
        hscArea_[i]->setPageStep(4);
        hscArea_[i]->setFocusPolicy(Qt::NoFocus);
        Place(hscArea_[i], 1380, top, 2400, 270);
        Place(Captioned<QLabel>(fraArea, i == 0 ? "Label_T(0)" : "Label_T(1)", QStringLiteral("T")),
              1140, top, 200, 285);
        Place(Captioned<QLabel>(fraArea, i == 0 ? "Label_W(0)" : "Label_W(1)", QStringLiteral("W")),
              3840, top, 300, 285);
    }

    // Caption labels end in an underscore and value labels do not; SetTexts finds the caption
    // labels by exactly these names.
    const char* captionNames[] = {"la_dblTime_", "la_dblArea_(0)", "la_dblArea_(1)"};
    const char* valueNames[] = {"la_dblTime", "la_dblArea(0)", "la_dblArea(1)"};
    for (int i = 0; i < 3; ++i) {
        Place(Captioned<QLabel>(this, captionNames[i]), 1800, 2460 + i * 330, 900, 285);
        auto* value = Captioned<QLabel>(this, valueNames[i]);
        Place(value, 2760, 2460 + i * 330, 900, 285);
        // The first value label shows the time; the other two show width and height, in that
        // order.
        if (i == 0)
            laDblTime_ = value;
        else
            laDblArea_[static_cast<std::size_t>(i - 1)] = value;
    }

    auto* fraExam = Frame(this, "fra_exam");
    Place(fraExam, 240, 4000, 2760, 2040);
    // Created with new and named by its own constructor, at 240 twips inside the frame.
    picExam_ = new ExampleArea(fraExam);
    picExam_->move(ui::TwipsToPixels(240, dpi), ui::TwipsToPixels(240, dpi));
    cbExam_ = ui::MakeControl<QPushButton>(fraExam, QStringLiteral("cb_exam"));
    cbExam_->setIcon(QIcon(PenPicture()));
    cbExam_->setToolTip(QStringLiteral("Start Example"));
    cbExam_->setAccessibleName(QStringLiteral("Example"));
    Place(cbExam_, 1980, 300, 600, 600);
    txtDblCount_ = ui::MakeControl<QLineEdit>(fraExam, QStringLiteral("txt_DblCount"));
    txtDblCount_->setAccessibleName(QStringLiteral("Double-click count"));
    Place(txtDblCount_, 1980, 1080, 600, 330);

    const char* okNames[] = {"cb_ok(0)", "cb_ok(1)", "cb_ok(2)"};
    for (std::size_t i = 0; i < 3; ++i) {
        cbOk_[i] = Captioned<QPushButton>(this, okNames[i]);
        Place(cbOk_[i], 3600, 4200 + static_cast<int>(i) * 540, 1320, 420);
    }

    connect(vscTime_, &QScrollBar::valueChanged, this, [this](int value) {
        cbOk_[2]->setEnabled(true);
        // Negated back, so the label shows milliseconds.
        laDblTime_->setText(QString::number(-value));
    });
    for (std::size_t i = 0; i < 2; ++i) {
        connect(hscArea_[i], &QScrollBar::valueChanged, this, [this, i](int value) {
            cbOk_[2]->setEnabled(true);
            // An empty tag means the demonstration is stopped; while it runs, each tick redraws
            // the box anyway.
            if (ui::Tag(*cbExam_).isEmpty())
                picExam_->DrawBox(hscArea_[0]->value(), hscArea_[1]->value());
            laDblArea_[i]->setText(QString::number(value));
        });
    }
    // With a 30-pixel box at 35, x from 35 to 63 counts, while 64, the right outline, does not.
    picExam_->onDoubleClick = [this](QPoint at) {
        const QRect& box = picExam_->Box();
        // The right and bottom lines of the drawn outline are not inside.
        if (at.x() >= box.left() && at.x() < box.left() + box.width() - 1 && at.y() >= box.top() &&
            at.y() < box.top() + box.height() - 1)
            txtDblCount_->setText(
                QString::fromStdString(NextDblCount(txtDblCount_->text().toStdString())));
    };
    connect(cbExam_, &QPushButton::clicked, this, [this] { ToggleExample(); });
    connect(cbOk_[2], &QPushButton::clicked, this, [this] { Apply(); });
    // OK closes only when Apply succeeds; Cancel closes without applying.
    connect(cbOk_[0], &QPushButton::clicked, this, [this] {
        if (Apply()) close();
    });
    connect(cbOk_[1], &QPushButton::clicked, this, [this] { close(); });
    // The timer runs only once ToggleExample starts the demonstration.
    timer1_.SetEnabled(false);
    timer1_.OnTick([this] { DemoTick(); });

    // Setting the values runs the change handlers even where a value stays.
    const auto load = [](QScrollBar* bar, std::int32_t value) {
        const std::int32_t target = std::clamp(value, bar->minimum(), bar->maximum());
        // Moving first to the opposite end guarantees the second setValue is a change, so
        // valueChanged fires even when the bar already holds the target. Out-of-range values are
        // clamped: a stored time of 2000 becomes 900.
        bar->setValue(target == bar->maximum() ? bar->minimum() : bar->maximum());
        bar->setValue(target);
    };
    // Negated because the bar holds the time negated.
    load(vscTime_, -initial.time);
    load(hscArea_[0], initial.width);
    load(hscArea_[1], initial.height);
    // Loading enabled Apply through the handlers; only the user's own changes should enable it.
    cbOk_[2]->setEnabled(false);
    SetTexts();
}

DoubleClickDialog::~DoubleClickDialog() = default;

void DoubleClickDialog::Place(QWidget* w, std::int32_t left, std::int32_t top, std::int32_t width,
                              std::int32_t height) const {
    const double dpi = logicalDpiX();
    w->setGeometry(ui::TwipsToPixels(left, dpi), ui::TwipsToPixels(top, dpi),
                   ui::TwipsToPixels(width, dpi), ui::TwipsToPixels(height, dpi));
}

DoubleClickValues DoubleClickDialog::Chosen() const {
    return {-vscTime_->value(), hscArea_[0]->value(), hscArea_[1]->value()};
}

bool DoubleClickDialog::Apply() {
    // Without onApply every Apply succeeds. A refusal shows the message, leaves Apply enabled and
    // returns false, so OK stays open.
    if (onApply && !onApply(Chosen())) {
        if (messageBox)
            messageBox(texts::TableText(166, language_.user),
                       texts::TableText(146, language_.user));
        return false;
    }
    cbOk_[2]->setEnabled(false);
    return true;
}

void DoubleClickDialog::ToggleExample() {
    // The state is read from the tooltip: any tooltip other than "Stop Example" starts, including
    // the "START Example" set on stopping.
    if (cbExam_->toolTip() != QStringLiteral("Stop Example")) {
        // The first tick comes after 1 millisecond; DemoTick then sets the real intervals.
        timer1_.SetInterval(1);
        timer1_.SetEnabled(true);
        cbExam_->setToolTip(QStringLiteral("Stop Example"));
        // The tag tells the width and height handlers to leave drawing to the ticks.
        ui::SetTag(*cbExam_, QStringLiteral("Started"));
        return;
    }
    timer1_.SetEnabled(false);
    ui::SetTag(*cbExam_, QString());
    // Stopping leaves the box with no pen.
    picExam_->DrawBox(hscArea_[0]->value(), hscArea_[1]->value());
    cbExam_->setToolTip(QStringLiteral("START Example"));
}

void DoubleClickDialog::DemoTick() {
    // In the 100-pixel area x is 34 plus a share of the display's width: 38 for a display 1024
    // pixels wide. y is 18, putting the pen's tip at the area's middle row.
    const std::int32_t x = rnd((kExampleSize - kPenSize) / 2.0 + displayWidth_ * 4.0 / 1024.0);
    const std::int32_t y = rnd(kExampleSize / 2.0 - kPenSize);
    picExam_->DrawBox(hscArea_[0]->value(), hscArea_[1]->value());
    // Lifted, down, lifted a little, down again: a double-click at the chosen time.
    static constexpr std::int32_t kLift[] = {32, 0, 10, 0};
    picExam_->DrawPen(QPoint(x, y - kLift[demoPhase]));
    // After the lifted phase 0 the pen rests 500 milliseconds; each of the other three steps lasts
    // the chosen double-click time.
    timer1_.SetInterval(demoPhase == 0 ? 500 : -vscTime_->value());
    // Stored in the file-level phase, so a reopened dialog continues from here.
    demoPhase = (demoPhase + 1) % 4;
}

void DoubleClickDialog::SetTexts() {
    const bool korean = language_.KoreanSystem();
    const auto text = [&](std::uint16_t number, const char* koreanText) {
        return QString::fromStdString(texts::ChooseText(language_, number, koreanText));
    };
    // On a Korean system the title is a fixed Korean text; otherwise it is table text 146.
    const QString title = korean ? QStringLiteral("더블클릭선택") : text(146, "");
    laTitle_->setText(title);
    setWindowTitle(title);
    const QString timeWord = text(147, "시간"), widthWord = text(148, "폭"),
                  heightWord = text(149, "높이");
    // The lookups depend on the object names given in the constructor.
    findChild<QLabel*>(QStringLiteral("la_dblTime_"))->setText(timeWord + QLatin1Char(':'));
    findChild<QLabel*>(QStringLiteral("la_dblArea_(0)"))->setText(widthWord + QLatin1Char(':'));
    findChild<QLabel*>(QStringLiteral("la_dblArea_(1)"))->setText(heightWord + QLatin1Char(':'));
    findChild<QGroupBox*>(QStringLiteral("fra_time"))->setTitle(timeWord);
    findChild<QGroupBox*>(QStringLiteral("fra_area"))->setTitle(text(150, "영역"));
    findChild<QGroupBox*>(QStringLiteral("fra_exam"))->setTitle(text(151, "예시"));
    findChild<QLabel*>(QStringLiteral("la_area(0)"))->setText(widthWord);
    findChild<QLabel*>(QStringLiteral("la_area(1)"))->setText(heightWord);
    cbOk_[2]->setText(text(106, "적용"));
    // The OK caption comes straight from the table, with no Korean alternative.
    cbOk_[0]->setText(QString::fromStdString(texts::TableText(182, language_.user)));
    cbOk_[1]->setText(text(152, "취소"));
    // On a Japanese system the fonts are replaced after every caption is set.
    if (language_.JapaneseSystem()) SetJapaneseFonts(*this, *laTitle_);
}

}  // namespace nvc::assists
