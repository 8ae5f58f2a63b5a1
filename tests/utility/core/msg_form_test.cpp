// The timed message form on the manual clock.
#include "utility/core/msg_form.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace nvc::core {
namespace {

// Gives the form an owner widget and the manual clock, so its delays pass only through Advance.
class MsgFormTest : public ::testing::Test {
  protected:
    ui::ManualScheduler scheduler;
    QWidget owner;
    // Declared last because members are built in order and the form needs both the scheduler and
    // the owner.
    MsgForm form{scheduler, &owner};
};

TEST_F(MsgFormTest, OneButtonNotModalReturnsAtOnceAndClosesItselfAfterItsDelay) {
    // A one-button, non-modal call returns 0 at once and leaves the form shown.
    EXPECT_EQ(form.ShowMsgForm("Nelvacorde TouchEnable.. ok ", 1, 2000, false), 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Button(0)->text(), "&Ok");
    EXPECT_TRUE(form.Button(1)->isHidden());
    // A single button is centred: left = (form width - button width) / 2 in twips.
    EXPECT_EQ(form.ButtonLeftTwips(0), (form.WidthTwips() - MsgForm::kButtonWidth) / 2);
    // The form closes at exactly 2000 ms, not at 1999, and the time-out counts as answer 1.
    scheduler.Advance(1999);
    EXPECT_TRUE(form.isVisible());
    scheduler.Advance(1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.MsgAnswer(), 1);
    EXPECT_FALSE(form.Timer1().Running());
}

TEST_F(MsgFormTest, ModalWaitsForTheTimeOutAndCountsItAsTheFirstButton) {
    // A modal call waits out its 3000 ms on the clock and then returns 6.
    EXPECT_EQ(form.ShowMsgForm("Nelvacorde TouchDisable.. fail ", 1, 3000, true), 6);
    EXPECT_EQ(scheduler.NowMs(), 3000);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MsgFormTest, TwoButtonsWhileHiddenAreModalAndTheSecondGivesSeven) {
    auto* no = form.Button(1);
    // Clicks No every 500 ms, so the first click lands at 500 while the modal call is waiting.
    const auto click = scheduler.StartRepeating(500, [no] { no->click(); });
    // Two buttons on a hidden form make the call modal. The second button returns 7 and records
    // answer 2.
    EXPECT_EQ(form.ShowMsgForm("Question?", 2, 3000, false), 7);
    scheduler.Stop(click);
    EXPECT_EQ(scheduler.NowMs(), 500);
    EXPECT_EQ(form.MsgAnswer(), 2);
    // The pair of buttons is centred as a block and then shifted right by 150 twips.
    EXPECT_EQ(form.ButtonLeftTwips(0),
              (form.WidthTwips() - (2 * MsgForm::kButtonWidth + MsgForm::kButtonGap)) / 2 + 150);
    EXPECT_EQ(form.ButtonLeftTwips(1),
              form.ButtonLeftTwips(0) + MsgForm::kButtonWidth + MsgForm::kButtonGap);
    EXPECT_EQ(form.Button(0)->text(), "&Yes");
    EXPECT_EQ(form.Button(1)->text(), "&No");
}

TEST_F(MsgFormTest, FormIsAsWideAsItsMessagePlusTheMargin) {
    form.ShowMsgForm("short", 1, 100, false);
    const std::int32_t narrow = form.WidthTwips();
    // A short message makes the form narrower than kFormWidth.
    EXPECT_LT(narrow, MsgForm::kFormWidth);
    form.ShowMsgForm(std::string(120, 'W'), 1, 100, false);
    const auto* label = form.findChild<QLabel*>("la_msg");
    ASSERT_NE(label, nullptr);
    EXPECT_GT(form.WidthTwips(), MsgForm::kFormWidth);
    // 1440 twips per inch: the label's pixel width is converted with the form's DPI, then the
    // fixed margin is added.
    EXPECT_NEAR(form.WidthTwips(),
                label->width() * 1440.0 / form.logicalDpiX() + MsgForm::kWidthBesideLabel, 1);
    EXPECT_NEAR(form.width(), form.WidthTwips() * form.logicalDpiX() / 1440.0, 1);
}

TEST_F(MsgFormTest, ControlsCarryTheirNames) {
    for (const char* name : {"la_msg", "img_state", "img_msg(0)", "img_msg(1)"})
        EXPECT_NE(form.findChild<QLabel*>(name), nullptr) << name;
    EXPECT_EQ(form.Button(0)->objectName(), "cb_ok(0)");
    EXPECT_EQ(form.Button(1)->objectName(), "cb_ok(1)");
    EXPECT_EQ(form.objectName(), "f_msg");
    EXPECT_EQ(form.windowTitle(), "Nelvacorde Message");
}

}  // namespace
}  // namespace nvc::core
