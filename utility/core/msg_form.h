// f_msg, the utility's own message form: a message with one ("&Ok") or two buttons that answers
// itself with the first button when its time runs out. Shown modally it gives 6 for the first
// button (or the time-out) and 7 otherwise; shown without waiting it gives 0 at once.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <string>

#include "platform/ui/scheduler.h"
#include "platform/ui/timer.h"

namespace nvc::core {

class MsgForm final : public QDialog {
  public:
    // Design sizes, twips.
    static constexpr std::int32_t kFormWidth = 4665;
    static constexpr std::int32_t kFormHeight = 1425;
    static constexpr std::int32_t kWidthBesideLabel = 1395;
    static constexpr std::int32_t kButtonWidth = 1095;
    static constexpr std::int32_t kButtonHeight = 375;
    static constexpr std::int32_t kButtonGap = 395;

    MsgForm(ui::Scheduler& scheduler, QWidget* owner);

    std::int32_t ShowMsgForm(const std::string& aMsg, std::int16_t aParmN, std::int32_t aDelay,
                             bool aModal);

    std::int32_t MsgAnswer() const { return msgAnswer_; }
    // Twips of the form's client width and of a control's left edge, as laid out.
    std::int32_t WidthTwips() const { return widthTwips_; }
    std::int32_t ButtonLeftTwips(int index) const { return buttonLeftTwips_[index]; }
    ui::Timer& Timer1() { return timer1_; }
    QPushButton* Button(int index) const { return cbOk_[index]; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ButtonClicked(int index);
    void ResetToDesign();
    std::int32_t Px(std::int32_t twips) const;
    std::int32_t Twips(std::int32_t pixels) const;

    ui::Scheduler& scheduler_;
    QLabel* laMsg_ = nullptr;
    QLabel* imgState_ = nullptr;
    std::array<QLabel*, 2> imgMsg_{};
    std::array<QPushButton*, 2> cbOk_{};
    ui::Timer timer1_;
    std::int32_t msgAnswer_ = 0;
    std::int32_t widthTwips_ = kFormWidth;
    std::array<std::int32_t, 2> buttonLeftTwips_{};
};

}  // namespace nvc::core
