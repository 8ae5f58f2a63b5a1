// The fine offset's arrows: the labels hold the pixels, the store and the panel get the
// units, and a write that fails changes nothing.
#include <gtest/gtest.h>

#include <QLabel>

#include "tests/utility/calibration/one_display.h"
#include "tests/utility/core/main_window_fixture.h"
#include "utility/core/core_texts.h"

namespace nvc::core {
namespace {

using testing::kPanelKey;

// Sets the X caption to "X:" with no number after Start, so the first arrow counts from zero.
class FineOffsetTest : public testing::MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        displayProvider = std::make_shared<testing::OneDisplay>();
        Start();
        Find<QLabel>("la_offset(0)")->setText(QStringLiteral("X:"));
        AddActivePanel();
        scheduler.Advance(5000);
    }
    QString Label(int i) const {
        return Find<QLabel>(i == 0 ? "la_offset(0)" : "la_offset(1)")->text();
    }
    // The arrows are cb_Offset(0) to cb_Offset(3); the tests show 0 lowers X, 1 raises X, 2 lowers
    // Y and 3 raises Y.
    void Press(int arrow) { Button(("cb_Offset(" + std::to_string(arrow) + ")").c_str())->click(); }
    const cDeviceInfo& Panel() const { return window->Panels().items[0]; }
};

TEST_F(FineOffsetTest, ArrowsMoveByWholePixels) {
    const std::size_t queued = window->Link().SendQueueLength();
    for (int i = 0; i < 3; ++i) Press(0);
    EXPECT_EQ(Label(0), QStringLiteral("X : -3"));
    // Three pixels left: -3 times 65535 / 1023 is about -192.2, stored as -192.
    EXPECT_EQ(GetDword(kPanelKey, "uOffsetX"), -192);  // 65535 / 1023 units a pixel
    EXPECT_EQ(Panel().uOffsetX, -192);
    // Each press writes the key, updates the panel and queues one message.
    EXPECT_EQ(window->Link().SendQueueLength(), queued + 3);  // IOCTL_CALIB_END each time

    Press(1);
    Press(1);
    Press(1);
    Press(1);
    Press(3);
    // Four presses of arrow 1 from -3 leave X at +1, stored as 64 units.
    EXPECT_EQ(Label(0), QStringLiteral("X : 1"));
    EXPECT_EQ(Label(1), QStringLiteral("Y : 1"));
    EXPECT_EQ(GetDword(kPanelKey, "uOffsetX"), 64);
    // One pixel down is 65535 / 767, about 85.4 units, stored as 85.
    EXPECT_EQ(GetDword(kPanelKey, "uOffsetY"), 85);
    Press(2);
    Press(2);
    EXPECT_EQ(Label(1), QStringLiteral("Y : -1"));
    EXPECT_EQ(Panel().uOffsetY, -85);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FineOffsetTest, ACaptionWithoutANumberCountsAsZero) {
    Find<QLabel>("la_offset(1)")->setText(QStringLiteral("Y:"));
    Press(3);
    EXPECT_EQ(Label(1), QStringLiteral("Y : 1"));
}

TEST_F(FineOffsetTest, AFailedWriteChangesNothing) {
    Press(1);
    ASSERT_EQ(GetDword(kPanelKey, "uOffsetX"), 64);
    registry.fails = [](std::string_view kind, std::string_view what, user::REGSAM) {
        return kind == "set" && what == "uOffsetX";
    };
    const std::size_t queued = window->Link().SendQueueLength();
    Press(1);
    // The generic save-failure title and text, with nothing else shown.
    EXPECT_EQ(boxes, std::vector<std::string>{SaveFailedTitle({}) + "|" + SaveFailedText({})});
    EXPECT_EQ(Label(0), QStringLiteral("X : 1"));
    EXPECT_EQ(Panel().uOffsetX, 64);
    EXPECT_EQ(window->Store().Record.uOffsetX, 64);
    EXPECT_EQ(GetDword(kPanelKey, "uOffsetX"), 64);
    // After the failed write no message is queued, and the label, panel, record and key keep their
    // earlier values.
    EXPECT_EQ(window->Link().SendQueueLength(), queued);
}

}  // namespace
}  // namespace nvc::core
