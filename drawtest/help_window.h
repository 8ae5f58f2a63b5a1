// The key help windows: f_outoption2 (normal mode, texts from the string table in the system
// language) and f_option (extended mode, fixed English texts). Each shows the current drawing
// and background colours, counts down from 20 seconds on its Timer1 and then closes itself;
// Esc closes it at once.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/scheduler.h"
#include "platform/ui/timer.h"

namespace nvc::drawtest {

enum class HelpItemKind { Title, Heading, Line, Key, Note, TargetSwatch, BackSwatch, TimeLeft };

struct HelpItem {
    QString name;  // the control's name
    HelpItemKind kind;
    QString text;
    QRect twips;  // left, top, width, height
};

struct HelpLayout {
    QString name;
    QString title;
    QSize clientTwips;
    std::optional<QPoint> positionTwips;  // from the monitor's top-left; none: centred
    QString countdownPattern;             // "%d" stands for the seconds left
    bool centreTitle = false;
    bool japaneseFonts = false;
    std::vector<HelpItem> items;
};

HelpLayout OutOption2Layout(std::uint16_t langId);
HelpLayout OptionLayout();

class HelpWindow final : public QWidget {
  public:
    // Loads the window: texts, swatches from the given colours, the countdown at 20 and
    // Timer1 running.
    HelpWindow(const HelpLayout& layout, ui::Scheduler& scheduler, std::uint32_t targetColor,
               std::uint32_t backColor, double dotsPerInch, QWidget* parent);

    ui::Timer& Timer1() { return timer1_; }
    std::int16_t HelpCountdown() const { return helpCountdown_; }
    QString TimeLeftText() const { return timeLeft_->text(); }
    std::int32_t Px(std::int32_t twips) const;
    // The two circles beside the title's text, in pixels.
    std::array<QRect, 2> TitleCircles() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void Tick();
    QRect PxRect(const QRect& twips) const;
    // Gives every text the room it needs on its line (see the .cpp).
    void FitTexts();

    HelpLayout layout_;
    double dotsPerInch_;
    ui::Timer timer1_;
    std::int16_t helpCountdown_ = 0;
    std::vector<QLabel*> labels_;  // one per item of the layout
    QLabel* title_ = nullptr;
    QLabel* timeLeft_ = nullptr;
};

}  // namespace nvc::drawtest
