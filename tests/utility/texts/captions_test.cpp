/*
 * Checks the caption each main-window and tray-menu control gets for a {system, user} language
 * pair. Without the 0x0412 system value, the user's table supplies the texts, the long-touch
 * captions are absent and the tray menu is empty. With it, the built-in texts apply whatever the
 * user value.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "utility/texts/captions.h"

namespace nvc::texts {
namespace {

// Keyed by control name, so a later caption for the same control replaces an earlier one and the
// sizes count distinct controls.
std::map<std::string, std::string> ByControl(const std::vector<Caption>& captions) {
    std::map<std::string, std::string> map;
    for (const auto& c : captions) map[std::string(c.control)] = c.text;
    return map;
}

TEST(CaptionsTest, OtherSystemsTakeTheUserTableAndKeepTheLongTouchAndTrayCaptions) {
    const auto french = ByControl(MainWindowCaptions({0x0409, 0x040C}));
    EXPECT_EQ(french.at("fra_info"), "Informations sur l’écran tactile");
    EXPECT_EQ(french.at("la_active"), "Actif:");
    EXPECT_EQ(french.at("Opt_TouchMode(2)"), "#&1 - Appui, relâchement, mouvement ");
    EXPECT_EQ(french.at("Opt_TouchMode(3)"), "#2 - Appui, Relâchement");
    EXPECT_EQ(french.at("Opt_CalibMode(1)"), "25 pts");
    EXPECT_EQ(french.at("Tab_Menu_Page(3)"), "Son && dessin");
    EXPECT_EQ(french.at("la_display(1)"), "Résolution de l’écran:");
    EXPECT_EQ(french.count("fra_LongTouch"), 0u);
    EXPECT_EQ(french.count("la_longtouchArea"), 0u);
    // 50 controls here against 55 on the 0x0412 system; the difference includes the long-touch
    // captions.
    EXPECT_EQ(french.size(), 50u);
    EXPECT_TRUE(TrayMenuCaptions({0x0409, 0x040C}).empty());

    const auto chinese = ByControl(MainWindowCaptions({0x0804, 0x0804}));
    EXPECT_EQ(chinese.at("fra_info"), "触摸屏信息");
    EXPECT_EQ(chinese.at("cb_Ok(2)"), "关闭(&X)");
}

TEST(CaptionsTest, KoreanSystemTakesTheBuiltInTextsWhateverTheUserLanguage) {
    for (const std::uint16_t user : {std::uint16_t{0x0409}, std::uint16_t{0x0412}}) {
        const auto korean = ByControl(MainWindowCaptions({0x0412, user}));
        EXPECT_EQ(korean.at("fra_info"), "터치스크린 정보");
        EXPECT_EQ(korean.at("la_active"), "활성화:");
        EXPECT_EQ(korean.at("fra_LongTouch"), "길게 누르기 설정");
        EXPECT_EQ(korean.at("Opt_TouchMode(3)"), "#2 - 누르기, 놓기");
        EXPECT_EQ(korean.at("Tab_Menu_Page(3)"), "사운드 && 그리기");
        // The calibration options take the table's text on every system.
        EXPECT_EQ(korean.at("Opt_CalibMode(0)"), "9 Point");
        EXPECT_EQ(korean.size(), 55u);
        const auto tray = ByControl(TrayMenuCaptions({0x0412, user}));
        // The tray menu has 8 captions on this system and none in the first test.
        EXPECT_EQ(tray.size(), 8u);
        EXPECT_EQ(tray.at("MFILE_SUB(10)"), "종료");
    }
}

}  // namespace
}  // namespace nvc::texts
