// f_DblClick, the double-click dialog: the time on a scroll bar whose top end is the slowest,
// the rectangle's width and height, an example area to try a double-click in with a counter,
// and a demonstration of a pen tapping twice at the chosen time. Apply hands the chosen values
// to the owner (onApply); the dialog itself stores nothing.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/scheduler.h"
#include "platform/ui/timer.h"
#include "utility/assists/double_click.h"
#include "utility/texts/text_table.h"

namespace nvc::assists {

class ExampleArea;

// The counter after a counted double-click: the number the text starts with, plus one, modulo
// 100. Any text: no number counts as 0, a number of any length is taken modulo 100.
std::string NextDblCount(std::string_view text);

class DoubleClickDialog final : public QWidget {
  public:
    static constexpr std::int32_t kAreaMin = 35, kAreaMax = 100;

    // `initial`: the time and the rectangle in pixels, each already replaced by the system's
    // value where it is 0; `displayWidth`: the panel display's width, which moves the
    // demonstration's pen.
    DoubleClickDialog(ui::Scheduler& scheduler, const texts::Language& language,
                      const DoubleClickValues& initial, std::int32_t displayWidth,
                      QWidget* owner = nullptr);
    ~DoubleClickDialog() override;

    // What the scroll bars show.
    DoubleClickValues Chosen() const;
    // Gives false when the values could not be applied: the dialog says so and stays open.
    std::function<bool(const DoubleClickValues&)> onApply;
    std::function<void(const std::string& text, const std::string& title)> messageBox;

  private:
    // False when the values could not be applied (and the user has been told).
    bool Apply();
    void ToggleExample();
    void DemoTick();
    void SetTexts();
    void Place(QWidget* w, std::int32_t left, std::int32_t top, std::int32_t width,
               std::int32_t height) const;

    texts::Language language_;
    std::int32_t displayWidth_;
    ui::Timer timer1_;
    QLabel* laTitle_ = nullptr;
    QScrollBar* vscTime_ = nullptr;
    std::array<QScrollBar*, 2> hscArea_{};
    QLabel* laDblTime_ = nullptr;
    std::array<QLabel*, 2> laDblArea_{};
    ExampleArea* picExam_ = nullptr;
    QPushButton* cbExam_ = nullptr;
    QLineEdit* txtDblCount_ = nullptr;
    std::array<QPushButton*, 3> cbOk_{};
};

}  // namespace nvc::assists
