/*
 * Tests the help window built from a layout: its countdown, its Japanese texts and fonts, that no
 * label's text is cut or overlapped, and positions converted from twips. The manual scheduler runs
 * timers only when Advance moves its clock, so each second of the countdown is stepped by hand and
 * checked in between.
 */
#include "drawtest/help_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <utility>
#include <vector>

#include "drawtest/main_window.h"
#include "platform/ui/scheduler.h"

namespace nvc::drawtest {
namespace {

QString Text(QWidget& w, const char* name) {
    return w.findChild<QLabel*>(name)->text();
}

TEST(HelpWindowTest, CountsDownFromTwentyToOneThenCloses) {
    for (const HelpLayout& layout : {OutOption2Layout(0x0409), OptionLayout()}) {
        SCOPED_TRACE(layout.name.toStdString());
        ui::ManualScheduler s;
        HelpWindow help(layout, s, 0x0000FF, 0xFFFFFF, 96.0, nullptr);
        help.show();
        EXPECT_EQ(help.TimeLeftText(),
                  QStringLiteral("(This window will be closed after 20 sec.)"));
        // The window shows 20 at once, so 19 one-second steps reach 1, and the twentieth step
        // closes the window and stops Timer1.
        for (int n = 19; n >= 1; --n) {
            s.Advance(1000);
            EXPECT_EQ(help.TimeLeftText(),
                      QStringLiteral("(This window will be closed after %1 sec.)").arg(n));
            ASSERT_TRUE(help.isVisible());
        }
        s.Advance(1000);
        EXPECT_FALSE(help.isVisible());
        EXPECT_FALSE(help.Timer1().Running());
    }
}

TEST(HelpWindowTest, NormalModeWindowInJapanese) {
    ui::ManualScheduler s;
    HelpWindow help(OutOption2Layout(0x0411), s, 0, 0, 96.0, nullptr);
    EXPECT_EQ(help.windowTitle(),
              QStringLiteral("Penlab メニュ") + QChar(0x30FC) + QStringLiteral("正義"));
    EXPECT_EQ(Text(help, "la_changemonitor(0)"), QStringLiteral("モニタ") + QChar(0x30FC) +
                                                     QStringLiteral(" ") + QChar(0x5909) +
                                                     QStringLiteral("更"));
    EXPECT_EQ(Text(help, "la_changemonitor(1)"), QStringLiteral("F5"));
    EXPECT_EQ(help.TimeLeftText(), QStringLiteral("(この窓は 20 チォフに閉まります.)"));
    // font().family() is the requested name; which face actually draws it depends on the machine.
    EXPECT_EQ(help.findChild<QLabel*>("la_Dot(0)")->font().family(),
              QStringLiteral("MS UI Gothic"));
    const QFont title = help.findChild<QLabel*>("la_title")->font();
    EXPECT_EQ(title.pointSize(), 20);
    EXPECT_TRUE(title.bold());
}

// Where a label's text stands, measured in the label's own font: from its left edge or centred,
// as wide as the text without its trailing blanks.
QRect TextRect(const QLabel& label) {
    QString text = label.text();
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    const int width = label.fontMetrics().horizontalAdvance(text);
    const QRect g = label.geometry();
    // A centred text starts half the free width in: a 100-pixel label holding 60 pixels of text
    // starts 20 pixels from its left edge.
    const int left =
        (label.alignment() & Qt::AlignHCenter) ? g.left() + (g.width() - width) / 2 : g.left();
    return QRect(left, g.top(), width, g.height());
}

// In whatever faces this machine finds for the names the windows ask for, every text stands
// whole inside the window and clear of the swatches, the title's circles and the other texts.
TEST(HelpWindowTest, TextsAreNeitherCutNorOverlapped) {
    InstallFontSubstitutes();  // as the program does
    for (const HelpLayout& layout :
         {OutOption2Layout(0x0409), OutOption2Layout(0x0411), OptionLayout()}) {
        SCOPED_TRACE((layout.name + (layout.japaneseFonts ? " ja" : "")).toStdString());
        ui::ManualScheduler s;
        HelpWindow help(layout, s, 0, 0, 96.0, nullptr);
        std::vector<std::pair<QString, QRect>> texts, marks;
        for (const QLabel* label : help.findChildren<QLabel*>()) {
            // Labels without text are counted with the swatches as marks that texts must avoid,
            // not as texts.
            if (label->text().isEmpty()) {
                marks.emplace_back(label->objectName(), label->geometry());
            } else {
                texts.emplace_back(label->objectName() + ": " + label->text(), TextRect(*label));
            }
        }
        for (const QRect& circle : help.TitleCircles()) marks.emplace_back("circle", circle);
        for (const auto& [name, mark] : marks) {
            EXPECT_TRUE(help.rect().contains(mark)) << name.toStdString();
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto& [name, text] = texts[i];
            EXPECT_TRUE(help.rect().contains(text)) << name.toStdString();
            for (const auto& [markName, mark] : marks) {
                EXPECT_FALSE(text.intersects(mark))
                    << name.toStdString() << " / " << markName.toStdString();
            }
            // j starts at i + 1, so each pair of texts is compared once.
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                EXPECT_FALSE(text.intersects(texts[j].second))
                    << name.toStdString() << " / " << texts[j].first.toStdString();
            }
        }
    }
}

TEST(HelpWindowTest, PositionsAndSizesComeFromTwips) {
    ui::ManualScheduler s;
    HelpWindow normal(OutOption2Layout(0x0409), s, 0, 0, 96.0, nullptr);
    // Layouts are in twips, 1440 per inch. That is 15 twips per pixel at 96 dpi and 12 at 120 dpi,
    // so the same layout grows with the dpi passed in.
    EXPECT_EQ(normal.size(), QSize(297, 451));
    EXPECT_EQ(normal.findChild<QLabel*>("la_title")->geometry(), QRect(96, 9, 94, 32));
    EXPECT_EQ(normal.findChild<QLabel*>("la_tcolor")->geometry(), QRect(242, 293, 23, 11));
    HelpWindow extended(OptionLayout(), s, 0, 0, 120.0, nullptr);
    EXPECT_EQ(extended.windowTitle(), QStringLiteral("Penlab Menu Definition"));
    EXPECT_EQ(extended.size(), QSize(378, 668));
    EXPECT_EQ(Text(extended, "la_styleNote"), QStringLiteral("(Fill into Grid/Dot & FreeCurve)"));
    // The note takes the palette's disabled text colour, so it reads greyed out.
    EXPECT_EQ(extended.findChild<QLabel*>("la_styleNote")->palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
}

}  // namespace
}  // namespace nvc::drawtest
