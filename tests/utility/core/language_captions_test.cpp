// The main window's captions and fonts by system and user language.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "tests/utility/core/main_window_fixture.h"

namespace nvc::core {
namespace {

// Adds caption lookups by object name to the main-window fixture. Each lookup goes through the
// fixture's Find, so a control that is missing is reported under its own name.
class LanguageCaptionsTest : public testing::MainWindowFixture {
  protected:
    // The language pair has to be set before Start, because Start copies it into the setup the
    // window is built from. Changing it after the window exists changes nothing.
    MainWindow& StartIn(std::uint16_t system, std::uint16_t user) {
        language = {system, user};
        return Start();
    }
    // Group-box titles are compared raw, so an escaped "&&" would stay doubled in the expected
    // text.
    QString Title(const char* frame) const { return Find<QGroupBox>(frame)->title(); }
    QString Text(const char* control) const { return Button(control)->text(); }
    QString Label(const char* label) const { return Find<QLabel>(label)->text(); }
    // Page captions keep their access markers, so "&&" in an expectation is the escaped ampersand
    // that the tab shows as one "&".
    QString Tab(int page) const { return Find<QTabWidget>("Tab_Menu")->tabText(page); }
    // Menu entries are QActions, so they are looked up directly. The name is built with arg, e.g.
    // entry 10 gives "MFILE_SUB(10)".
    QString Menu(int entry) const {
        return window->findChild<QAction*>(QStringLiteral("MFILE_SUB(%1)").arg(entry))->text();
    }
};

TEST_F(LanguageCaptionsTest, FrenchUserOnAnEnglishSystem) {
    // The pair is (system, user). Captions follow the user's French table, but some parts stay
    // English because the system is not Korean or Japanese.
    StartIn(0x0409, 0x040C);
    EXPECT_EQ(Title("fra_info"), QStringLiteral("Informations sur l’écran tactile"));
    EXPECT_EQ(Label("la_active"), QStringLiteral("Actif:"));
    EXPECT_EQ(Text("cb_Ok(1)"), QStringLiteral("&Appliquer"));
    EXPECT_EQ(Tab(3), QStringLiteral("Son && dessin"));
    EXPECT_EQ(Text("Opt_TouchMode(3)"), QStringLiteral("#2 - Appui, Relâchement"));
    EXPECT_EQ(Text("Opt_CalibMode(0)"), QStringLiteral("9 pts"));
    // The long-touch frame is translated only from the built-in Korean captions. The Korean-system
    // test below shows it translated even with an English user.
    EXPECT_EQ(Title("fra_LongTouch"), QStringLiteral("Long touch")) << "kept off a Korean system";
    // The File menu keeps its English entries for a French user, with the marker either leading or
    // in parentheses as each entry has it.
    EXPECT_EQ(Menu(0), QStringLiteral("&USB Resistive Configuration"));
    EXPECT_EQ(Menu(10), QStringLiteral("Exit(&X)"));
    EXPECT_EQ(window->windowTitle(), kMainCaption);
    // Only a Japanese system switches the face, so a French user keeps the default family.
    EXPECT_NE(Button("cb_Calib")->font().family(), QStringLiteral("MS UI Gothic"));
}

TEST_F(LanguageCaptionsTest, JapaneseSystemTakesTheJapaneseTableAndFace) {
    StartIn(0x0411, 0x0411);
    EXPECT_EQ(Title("fra_info"), QStringLiteral("タッチスクリーン情報"));
    EXPECT_EQ(Text("cb_change"), QStringLiteral("変更(&C)"));
    EXPECT_EQ(Tab(0), QStringLiteral("情報(&I)"));
    EXPECT_EQ(Label("la_drawing1"),
              QStringLiteral("タッチによるポイント操作や描画などをテストできます。"));

    // The face is checked on the window itself and on a sample of frames, buttons, options,
    // labels, the list, the tabs and a check box.
    const QString face = QStringLiteral("MS UI Gothic");
    for (const char* name : {"f_main", "fra_info", "cb_change", "Opt_Sound(1)", "la_status",
                             "lv_DeviceList", "Tab_Menu", "chk_ShowTray"}) {
        // findChild searches only descendants, so "f_main", the window's own name, is taken from
        // the window pointer instead.
        QWidget* control = name == std::string_view("f_main") ? window.get() : Find(name);
        EXPECT_EQ(control->font().family(), face) << name;
    }
    // The face stands for an installed one with Japanese glyphs.
    const QString installed = QFontInfo(Find("fra_info")->font()).family();
    EXPECT_TRUE(QFontDatabase::writingSystems(installed).contains(QFontDatabase::Japanese))
        << installed.toStdString();
    // The Japanese face drops bold from captions, but la_support keeps its weight, so the change
    // is not applied to every label.
    for (const char* name : {"fra_info", "cb_change", "Opt_TouchMode(2)", "la_active"})
        EXPECT_FALSE(Find(name)->font().bold()) << name;
    EXPECT_TRUE(Find("la_support")->font().bold()) << "other labels keep their weight";
    // These controls are forced to 9 points under the Japanese face, while la_status keeps a
    // different size.
    for (const char* name : {"cb_DblClick", "cb_Drawing", "cb_Calib", "la_Title", "la_support"})
        EXPECT_EQ(Find(name)->font().pointSize(), 9) << name;
    EXPECT_NE(Find("la_status")->font().pointSizeF(), 9.0);
}

TEST_F(LanguageCaptionsTest, ChineseUser) {
    StartIn(0x0804, 0x0804);
    EXPECT_EQ(Title("fra_info"), QStringLiteral("触摸屏信息"));
    // Chinese captions use the parenthesised access-marker form, e.g. "关闭(&X)".
    EXPECT_EQ(Text("cb_Ok(2)"), QStringLiteral("关闭(&X)"));
    EXPECT_EQ(Label("la_display(1)"), QStringLiteral("屏幕分辨率:"));
    // Menu entries stay English for a Chinese user, only with the marker moved into parentheses.
    EXPECT_EQ(Menu(2), QStringLiteral("Sound On(&N)"));
    // A Chinese user is not given the Japanese face.
    EXPECT_NE(Find("fra_info")->font().family(), QStringLiteral("MS UI Gothic"));
}

TEST_F(LanguageCaptionsTest, KoreanSystemWithAnEnglishUserTakesTheBuiltInKoreanCaptions) {
    // The built-in Korean captions are chosen by the Korean system alone, so the English user
    // still sees Korean on every page and in the menu.
    StartIn(0x0412, 0x0409);
    EXPECT_EQ(Title("fra_info"), QStringLiteral("터치스크린 정보"));
    EXPECT_EQ(Title("fra_LongTouch"), QStringLiteral("길게 누르기 설정"));
    EXPECT_EQ(Label("la_active"), QStringLiteral("활성화:"));
    EXPECT_EQ(Tab(3), QStringLiteral("사운드 && 그리기"));
    EXPECT_EQ(Text("Opt_TouchMode(2)"), QStringLiteral("#&1 - 누르기, 이동, 놓기"));
    EXPECT_EQ(Text("Opt_CalibMode(1)"), QStringLiteral("25 Point"));
    EXPECT_EQ(Menu(0), QStringLiteral("USB 저항막 환경설정"));
    EXPECT_EQ(Menu(10), QStringLiteral("종료"));
    // The store's messages about unreadable settings come from the user's (English) table.
    window->Store().Reg_GetDeviceInfo(0);
    // The fixture records each box as "title|text", so the title and the English message are
    // matched together.
    EXPECT_EQ(boxes.back(),
              "Nelvacorde|While loading Touch-settings(reg), Invalid device input "
              "string..");
}

// Every caption of every language fits its control: the layout is fixed, so a text that is too
// long is cut off.
class CaptionFitTest : public LanguageCaptionsTest,
                       public ::testing::WithParamInterface<texts::Language> {};

// Runs once per language pair listed at the instantiation and checks every visible named control
// with its current font.
TEST_P(CaptionFitTest, EveryCaptionFitsItsControl) {
    StartIn(GetParam().system, GetParam().user);
    // Strips access markers but keeps escaped ampersands. The regex removes an "&" not followed by
    // another, so "&Appliquer" becomes "Appliquer" and "Son && dessin" becomes "Son & dessin".
    const auto plain = [](QString text) { return text.remove(QRegularExpression("&(?!&)")); };
    for (QWidget* control : window->findChildren<QWidget*>()) {
        const std::string name = control->objectName().toStdString();
        // Unnamed children, such as the parts inside composite widgets, and hidden controls have
        // no caption to fit.
        if (name.empty() || control->isHidden()) continue;
        const QFontMetrics metrics(control->font());
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            // Picture-only buttons have no text to measure.
            if (button->text().isEmpty()) continue;
            // Check boxes and options need their indicator beside the text.
            const int needed = qobject_cast<QPushButton*>(control)
                                   ? metrics.horizontalAdvance(plain(button->text())) + 8
                                   : button->sizeHint().width();
            EXPECT_LE(needed, button->width()) << name << ": " << button->text().toStdString();
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            // Wrapped labels are checked by height below. Empty labels and picture labels carry no
            // line of text.
            if (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull()) continue;
            EXPECT_LE(metrics.horizontalAdvance(plain(label->text())), label->width())
                << name << ": " << label->text().toStdString();
        } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
            // Titles are measured with their markers left in, plus 16 pixels for the frame's
            // insets.
            EXPECT_LE(metrics.horizontalAdvance(frame->title()) + 16, frame->width())
                << name << ": " << frame->title().toStdString();
        } else if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
            // The tab bar's hint covers all page captions side by side.
            EXPECT_LE(tabs->tabBar()->sizeHint().width(), tabs->width()) << name;
        }
    }
    // The device list's columns fit its width: no horizontal scroll bar.
    auto* list = Find<QTreeWidget>("lv_DeviceList");
    // The header length is the sum of the column widths. It must fit inside the list once the
    // frame on both sides is taken off.
    EXPECT_LE(list->header()->length(), list->width() - 2 * list->frameWidth());
    // A wrapped text fits its label's height.
    auto* drawing = Find<QLabel>("la_drawing1");
    // heightForWidth gives the height the wrapped text needs at the label's current width.
    EXPECT_LE(drawing->heightForWidth(drawing->width()), drawing->height());
}

// Six pairs, one per caption table. Each case is named by the user's table, so the listed users
// must map to distinct tables, because gtest rejects duplicate parameter names.
INSTANTIATE_TEST_SUITE_P(
    Languages, CaptionFitTest,
    ::testing::Values(texts::Language{0x0412, 0x0412}, texts::Language{0x0409, 0x0407},
                      texts::Language{0x0409, 0x0409}, texts::Language{0x0409, 0x040C},
                      texts::Language{0x0411, 0x0411}, texts::Language{0x0409, 0x0804}),
    [](const auto& info) { return "Table" + std::to_string(texts::TableFor(info.param.user)); });

}  // namespace
}  // namespace nvc::core
