// Access keys of the utility's windows in every language: two controls shown together with the
// same key cannot both be reached from the keyboard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <map>
#include <string>
#include <vector>

#include "tests/utility/core/main_window_fixture.h"
#include "utility/assists/double_click_dialog.h"

namespace nvc::core {
namespace {

// Whether `control` is seen once `window` is shown: nothing between them hides it and no parent
// clips it away (the main window keeps some controls below the edge of their frame).
bool Shown(const QWidget& control, const QWidget& window) {
    if (!control.isVisibleTo(&window)) return false;
    QRect area = control.rect();
    for (const QWidget* w = &control; w != &window; w = w->parentWidget()) {
        area = area.translated(w->pos()) & w->parentWidget()->rect();
        if (area.isEmpty()) return false;
    }
    return true;
}

// The captions that hold an access key, by key.
using KeyMap = std::map<QString, QStringList>;

void Add(KeyMap& keys, const QString& caption) {
    if (const QKeySequence key = QKeySequence::mnemonic(caption); !key.isEmpty())
        keys[key.toString()].append(caption);
}

// The keys of the controls of `window` that are shown with it: buttons, check boxes and options,
// frames, page tabs, and labels that hand their key to a buddy.
KeyMap ShownKeys(const QWidget& window) {
    KeyMap keys;
    for (const QWidget* control : window.findChildren<const QWidget*>()) {
        if (!Shown(*control, window)) continue;
        if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            Add(keys, button->text());
        } else if (const auto* frame = qobject_cast<const QGroupBox*>(control)) {
            Add(keys, frame->title());
        } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
            if (label->buddy()) Add(keys, label->text());
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(control)) {
            for (int i = 0; i < tabs->count(); ++i) Add(keys, tabs->tabText(i));
        }
    }
    return keys;
}

KeyMap MenuKeys(const QMenu& menu) {
    KeyMap keys;
    for (const QAction* action : menu.actions())
        if (action->isVisible() && !action->isSeparator()) Add(keys, action->text());
    return keys;
}

// "where: key: caption | caption" for every key that more than one caption holds.
void Collisions(const std::string& where, const KeyMap& keys, std::vector<std::string>& found) {
    for (auto [key, captions] : keys) {
        if (captions.size() < 2) continue;
        captions.sort();
        found.push_back(where + ": " + key.toStdString() + ": " +
                        captions.join(QStringLiteral(" | ")).toStdString());
    }
}

struct Case {
    const char* name;
    texts::Language language;
    std::vector<std::string> known;  // collisions the language's table keeps on purpose
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class AccessKeysTest : public testing::MainWindowFixture,
                       public ::testing::WithParamInterface<Case> {};

TEST_P(AccessKeysTest, NoTwoShownControlsShareAKey) {
    language = GetParam().language;
    Start();
    window->show();
    std::vector<std::string> collisions;
    auto* tabs = Find<QTabWidget>("Tab_Menu");
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        Collisions("main window page " + std::to_string(page), ShownKeys(*window), collisions);
    }
    Collisions("tray menu", MenuKeys(*Find<QMenu>("MFILE")), collisions);
    assists::DoubleClickDialog dialog(scheduler, language, {500, 50, 50}, 1024);
    Collisions("double-click dialog", ShownKeys(dialog), collisions);
    EXPECT_EQ(collisions, GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, AccessKeysTest,
    ::testing::Values(
        Case{"KoreanSystem", {0x0412, 0x0412}, {}}, Case{"KoreanTable", {0x0409, 0x0412}, {}},
        Case{"German", {0x0409, 0x0407}, {}},
        // The English texts are kept as written: "&Display" and "I&dentify" share page 4.
        Case{"English", {0x0409, 0x0409}, {"main window page 4: Alt+D: &Display: | I&dentify"}},
        Case{"French", {0x0409, 0x040C}, {}}, Case{"Japanese", {0x0411, 0x0411}, {}},
        Case{"Chinese", {0x0409, 0x0804}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nvc::core
