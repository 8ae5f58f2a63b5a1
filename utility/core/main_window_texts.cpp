// The main window's captions in the user's language and, on a Japanese system, its Japanese
// face.
#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "utility/core/main_window.h"
#include "utility/texts/captions.h"
#include "utility/texts/japanese_face.h"

namespace nvc::core {
namespace {

// Sets the caption of the control (or tray menu entry) named `name` under `window`.
void SetCaption(QWidget& window, QTabWidget& tabs, std::string_view name, const std::string& text) {
    const QString objectName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QString caption = QString::fromStdString(text);
    if (auto* action = window.findChild<QAction*>(objectName)) {
        action->setText(caption);
        return;
    }
    QWidget* control = window.findChild<QWidget*>(objectName);
    if (!control) return;
    if (const int page = tabs.indexOf(control); page >= 0) {
        tabs.setTabText(page, caption);
    } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        frame->setTitle(caption);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(caption);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(caption);
    }
}

}  // namespace

void MainWindow::SetLanguageCaptions() {
    const texts::Language& lang = setup_.language;
    for (const auto& caption : texts::MainWindowCaptions(lang))
        SetCaption(*this, *tabMenu_, caption.control, caption.text);
    for (const auto& caption : texts::TrayMenuCaptions(lang))
        SetCaption(*this, *tabMenu_, caption.control, caption.text);
    if (lang.JapaneseSystem()) {
        SetJapaneseFonts();
        CentreDisplayNumbers();  // the numbers were sized in the window's own face
    }
}

void MainWindow::SetJapaneseFace(const QList<QWidget*>& controls) {
    const QString face = texts::JapaneseFace();
    for (QWidget* control : controls) {
        // The form's controls are the named ones; the parts Qt builds them from follow them.
        if (control->objectName().isEmpty()) continue;
        QFont font = control->font();
        font.setFamily(face);
        const bool frame = qobject_cast<QGroupBox*>(control) != nullptr;
        if (frame || qobject_cast<QPushButton*>(control) || qobject_cast<QRadioButton*>(control))
            font.setBold(false);
        if (frame) font.setItalic(false);
        control->setFont(font);
    }
}

void MainWindow::SetJapaneseFonts() {
    const auto named = [this](const char* name) {
        return findChild<QWidget*>(QString::fromLatin1(name));
    };
    QList<QWidget*> controls = findChildren<QWidget*>();
    controls.prepend(this);
    SetJapaneseFace(controls);
    for (const char* name :
         {"cb_DblClick", "cb_Drawing", "cb_Calib", "la_Title", "la_support", "la_version"}) {
        if (QWidget* control = named(name)) {
            QFont font = control->font();
            font.setPointSize(9);
            control->setFont(font);
        }
    }
    if (QWidget* active = named("la_active")) {
        QFont font = active->font();
        font.setBold(false);
        active->setFont(font);
    }
    // The taller face raises the header's least column width above the narrow "#" column's:
    // the columns are laid out again without that floor so that they still fit the list.
    lvDeviceList_->header()->setMinimumSectionSize(1);
    SetDeviceListColumns();
}

}  // namespace nvc::core
