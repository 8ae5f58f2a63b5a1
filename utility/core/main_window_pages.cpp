// The main window's controls: five pages, the buttons and the status line below them, the
// tray menu and the hidden helpers. Positions are the form's twips.
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/controls.h"
#include "utility/core/main_window.h"

namespace nvc::core {
namespace {

using ui::MakeControl;

// All control fonts are Arial; sizes are fractional points such as 8.25 and 15.75.
QFont Arial(double points, bool bold = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// A titled group box created through MakeControl, its object name read as Latin-1.
QGroupBox* Frame(QWidget* parent, const char* name, const QString& caption) {
    auto* frame = MakeControl<QGroupBox>(parent, QString::fromLatin1(name));
    frame->setTitle(caption);
    return frame;
}

// Works for any control with setText; here that means labels, buttons, check boxes and radio
// buttons.
template <class Control>
Control* Captioned(QWidget* parent, const QString& name, const QString& caption) {
    auto* control = MakeControl<Control>(parent, name);
    control->setText(caption);
    return control;
}

// small is the arrow-key step and large the page step; both ends of the range can be reached.
QSlider* HSlider(QWidget* parent, const char* name, const QString& accessibleName, int min, int max,
                 int small, int large) {
    auto* slider = MakeControl<QSlider>(parent, QString::fromLatin1(name));
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(min, max);
    slider->setSingleStep(small);
    slider->setPageStep(large);
    slider->setAccessibleName(accessibleName);
    return slider;
}

// A small picture drawn in place of the form's bitmaps.
QPixmap Picture(int width, int height, const QColor& back, const QString& text) {
    QPixmap pixmap(width, height);
    // The whole pixmap is filled first, so the centred text sits on a plain background of the
    // given colour.
    pixmap.fill(back);
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    painter.setFont(Arial(10, true));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return pixmap;
}

// A triangle pointing left at direction 0, drawn around the centre and rotated clockwise in the
// painter's y-down space. So 90 points it up, 180 right and 270 down, matching the Left, Right, Up
// and Down buttons.
QPixmap ArrowPicture(int size, int direction) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 0, 128));
    painter.setPen(Qt::NoPen);
    painter.translate(size / 2.0, size / 2.0);
    painter.rotate(direction);
    // The tip lies 0.3 of the size left of centre and the base 0.15 right of it; with size 24 the
    // tip is 7.2 pixels left of centre.
    const QPointF arrow[] = {
        {-size * 0.3, 0}, {size * 0.15, -size * 0.28}, {size * 0.15, size * 0.28}};
    painter.drawPolygon(arrow, 3);
    return pixmap;
}

// The cursor outline uses fixed pixel points near the top-left corner, whatever the picture's
// size; the rest stays white.
QPixmap CursorPicture(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF arrow[] = {{4, 4}, {4, 22}, {9, 17}, {13, 26}, {16, 25}, {12, 16}, {19, 16}};
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPolygon(arrow, 7);
    return pixmap;
}

}  // namespace

// All four values go through the horizontal logical DPI, so vertical positions scale exactly like
// horizontal ones. At 1440 twips to the inch and 96 DPI, 120 twips are 8 pixels.
void MainWindow::Place(QWidget* w, std::int32_t left, std::int32_t top, std::int32_t width,
                       std::int32_t height) const {
    const double dpi = logicalDpiX();
    w->setGeometry(ui::TwipsToPixels(left, dpi), ui::TwipsToPixels(top, dpi),
                   ui::TwipsToPixels(width, dpi), ui::TwipsToPixels(height, dpi));
}

void MainWindow::BuildPages() {
    setObjectName(QStringLiteral("f_main"));
    // Controls that set no font of their own inherit this 9-point Arial from the window.
    setFont(Arial(9));
    const double dpi = logicalDpiX();
    // The window cannot be resized; 8400 by 7020 twips come to 560 by 468 pixels at 96 DPI.
    setFixedSize(ui::TwipsToPixels(8400, dpi), ui::TwipsToPixels(7020, dpi));

    tabMenu_ = MakeControl<QTabWidget>(this, QStringLiteral("Tab_Menu"));
    tabMenu_->setAccessibleName(QStringLiteral("Pages"));
    Place(tabMenu_, 120, 120, 8160, 5880);
    // "&" marks an access key and "&&" shows a single ampersand; the trailing spaces are part of
    // the captions.
    const QString captions[] = {QStringLiteral("&Info.   "), QStringLiteral("Setting "),
                                QStringLiteral("Cursor  "), QStringLiteral("Sound && Drawing"),
                                QStringLiteral("Display ")};
    // Page object names carry their index in parentheses, like the other indexed controls.
    for (int i = 0; i < 5; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("Tab_Menu_Page(%1)").arg(i));
        tabMenu_->addTab(page, captions[i]);
    }
    // Each page is filled by tab index after all five tabs exist.
    BuildInfoPage(tabMenu_->widget(0));
    BuildSettingPage(tabMenu_->widget(1));
    BuildCursorPage(tabMenu_->widget(2));
    BuildSoundPage(tabMenu_->widget(3));
    BuildDisplayPage(tabMenu_->widget(4));

    // Only entries 1 and 2 of cbOk_ are created here, and Apply starts disabled.
    cbOk_[1] = Captioned<QPushButton>(this, QStringLiteral("cb_Ok(1)"), QStringLiteral("&Apply"));
    Place(cbOk_[1], 5400, 6120, 1320, 405);
    cbOk_[1]->setEnabled(false);
    cbOk_[2] = Captioned<QPushButton>(this, QStringLiteral("cb_Ok(2)"), QStringLiteral("&Close"));
    Place(cbOk_[2], 6840, 6120, 1320, 405);
    laStatus_ = MakeControl<QLabel>(this, QStringLiteral("la_status"));
    laStatus_->setFont(Arial(8.25));
    laStatus_->setAccessibleDescription(QStringLiteral("Status"));
    laStatus_->setFrameShape(QFrame::Panel);
    laStatus_->setFrameShadow(QFrame::Sunken);
    // The status line spans the same width as the pages above it.
    Place(laStatus_, 120, 6660, 8160, 285);

    // The icon holder of the notification area and the debugging buttons stay hidden.
    auto* picRs = MakeControl<QLabel>(this, QStringLiteral("pic_rs"));
    picRs->setPixmap(Picture(32, 32, QColor(0, 64, 128), QStringLiteral("RS")));
    picRs->setAccessibleName(QStringLiteral("Icon"));
    picRs->hide();
    // The three helper buttons are not kept in members; they live only as hidden children of the
    // window.
    const std::pair<const char*, const char*> debug[] = {
        {"Command7", "Get Info"}, {"Command3", "Refresh"}, {"Command6", "SelectDev"}};
    for (const auto& [name, caption] : debug) {
        auto* button =
            Captioned<QPushButton>(this, QString::fromLatin1(name), QString::fromLatin1(caption));
        button->hide();
    }

    mfile_ = MakeControl<QMenu>(this, QStringLiteral("MFILE"));
    mfile_->setTitle(QStringLiteral("FILE MENU"));
    // "-" entries become separators but still take their index in mfileSub_, so entry positions 0
    // to 10 stay the indexes used below.
    const char* entries[] = {"&USB Resistive Configuration",
                             "-",
                             "Sound On(&N)",
                             "Sound Off(&F)",
                             "-",
                             "&Button Select Window",
                             "Button &Left",
                             "Button &Right",
                             "&Move to another Monitor",
                             "-",
                             "Exit(&X)"};
    // The count of 11 must match the entries array.
    for (int i = 0; i < 11; ++i) {
        QAction* action = std::string_view(entries[i]) == "-"
                              ? mfile_->addSeparator()
                              : mfile_->addAction(QString::fromUtf8(entries[i]));
        action->setObjectName(QStringLiteral("MFILE_SUB(%1)").arg(i));
        mfileSub_[static_cast<std::size_t>(i)] = action;
    }
    // The sound and button entries (2, 3, 5, 6, 7) carry a check mark, and moving to another
    // monitor starts disabled.
    for (int i : {2, 3, 5, 6, 7}) mfileSub_[static_cast<std::size_t>(i)]->setCheckable(true);
    mfileSub_[8]->setEnabled(false);
}

void MainWindow::BuildInfoPage(QWidget* page) {
    auto* title =
        Captioned<QLabel>(page, QStringLiteral("la_Title"), QStringLiteral("USB Configuration"));
    title->setFont(Arial(15.75, true));
    title->setStyleSheet(QStringLiteral("color: rgb(0, 0, 128)"));
    Place(title, 240, 180, 4200, 450);
    auto* support = Captioned<QLabel>(page, QStringLiteral("la_support"),
                                      QStringLiteral("(Support Resistive)"));
    support->setFont(Arial(9, true));
    Place(support, 300, 660, 3000, 285);
    auto* version =
        Captioned<QLabel>(page, QStringLiteral("la_version"), QStringLiteral("Ver 2.0"));
    Place(version, 3360, 660, 1200, 285);
    const QColor colours[] = {QColor(0, 64, 128), QColor(192, 96, 0)};
    const QString marks[] = {QStringLiteral("USB"), QStringLiteral("RS")};
    // Each logo's pixmap is drawn at the same 900 by 600 twips it is placed at.
    for (int i = 0; i < 2; ++i) {
        auto* picture = MakeControl<QLabel>(page, QStringLiteral("pic_logo(%1)").arg(i));
        picture->setAccessibleName(i == 0 ? QStringLiteral("USB") : QStringLiteral("Resistive"));
        const double dpi = logicalDpiX();
        picture->setPixmap(Picture(ui::TwipsToPixels(900, dpi), ui::TwipsToPixels(600, dpi),
                                   colours[i], marks[i]));
        Place(picture, 5880 + i * 1020, 180, 900, 600);
    }

    auto* info = Frame(page, "fra_info", QStringLiteral("TouchScreen Information"));
    Place(info, 120, 1080, 7800, 4320);
    auto* active = Captioned<QLabel>(info, QStringLiteral("la_active"), QStringLiteral("Active:"));
    active->setFont(Arial(9, true));
    Place(active, 240, 360, 900, 285);
    // Shows "..." until SelectDevice writes the active panel's text.
    laActiveDevice_ =
        Captioned<QLabel>(info, QStringLiteral("la_ActiveDevice"), QStringLiteral("..."));
    laActiveDevice_->setAccessibleDescription(QStringLiteral("Active device"));
    Place(laActiveDevice_, 1200, 360, 6360, 285);
    // A flat list with no expand decorations and no in-place editing. Its header and column widths
    // come later from SetDeviceListColumns, which works from the width set here.
    lvDeviceList_ = MakeControl<QTreeWidget>(info, QStringLiteral("lv_DeviceList"));
    lvDeviceList_->setAccessibleName(QStringLiteral("Devices"));
    lvDeviceList_->setRootIsDecorated(false);
    lvDeviceList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvDeviceList_->setFont(Arial(9));
    Place(lvDeviceList_, 240, 720, 7320, 2940);
    cbChange_ =
        Captioned<QPushButton>(info, QStringLiteral("cb_change"), QStringLiteral("&Change"));
    Place(cbChange_, 4920, 3780, 1260, 375);
    cbSetid_ =
        Captioned<QPushButton>(info, QStringLiteral("cb_setid"), QStringLiteral("I&dentifier"));
    Place(cbSetid_, 6300, 3780, 1260, 375);
}

void MainWindow::BuildSettingPage(QWidget* page) {
    auto* touch = Frame(page, "fra_TouchMode", QStringLiteral("Touch - Mouse Event Mode"));
    Place(touch, 120, 120, 3840, 1500);
    const char* touchCaptions[] = {"&Mode #1 - Press Only",       "Mode #2 - Release Only",
                                   "#1 - Press,Release and Move", "#2 - Press and Release",
                                   "Mode #5 - Move only",         "#3 - Button Mode(Click)"};
    // Options 0, 1 and 4 lie below the frame's visible area.
    const std::int32_t tops[] = {1800, 2160, 330, 690, 2520, 1050};
    for (int i = 0; i < 6; ++i) {
        optTouchMode_[static_cast<std::size_t>(i)] =
            Captioned<QRadioButton>(touch, QStringLiteral("Opt_TouchMode(%1)").arg(i),
                                    QString::fromLatin1(touchCaptions[i]));
        // All six options share one left edge; only their tops differ.
        Place(optTouchMode_[static_cast<std::size_t>(i)], 240, tops[i], 3480, 285);
    }

    auto* longTouch = Frame(page, "fra_LongTouch", QStringLiteral("Long touch"));
    Place(longTouch, 120, 1740, 3840, 1860);
    chkRightClick_ = Captioned<QCheckBox>(longTouch, QStringLiteral("chk_RightClick"),
                                          QStringLiteral("Right button click"));
    Place(chkRightClick_, 240, 330, 2400, 285);
    cbLongtouchDefault_ = Captioned<QPushButton>(longTouch, QStringLiteral("cb_longtouchDefault"),
                                                 QStringLiteral("default"));
    Place(cbLongtouchDefault_, 2760, 290, 960, 345);
    auto* delay =
        Captioned<QLabel>(longTouch, QStringLiteral("la_longtouchDur(0)"), QStringLiteral("Delay"));
    Place(delay, 240, 840, 720, 285);
    // Delay runs from 250 to 3000 in steps of 250, with page step 500, matching its tool tip.
    hscLongtouchDur_ =
        HSlider(longTouch, "hsc_longtouchDur", QStringLiteral("Delay"), 250, 3000, 250, 500);
    hscLongtouchDur_->setToolTip(QStringLiteral("250ms~3000ms"));
    Place(hscLongtouchDur_, 960, 810, 2760, 315);
    auto* area =
        Captioned<QLabel>(longTouch, QStringLiteral("la_longtouchArea"), QStringLiteral("Area"));
    Place(area, 240, 1320, 720, 285);
    // Area runs from 1 to 21, with page step 5.
    hscLongtouchArea_ =
        HSlider(longTouch, "hsc_longtouchArea", QStringLiteral("Area"), 1, 21, 1, 5);
    hscLongtouchArea_->setToolTip(QStringLiteral("1~21"));
    Place(hscLongtouchArea_, 960, 1290, 2760, 315);

    auto* offset = Frame(page, "fra_findoffset", QStringLiteral("Fine Offset.."));
    Place(offset, 120, 3720, 3840, 1560);
    const char* arrowNames[] = {"Left", "Right", "Up", "Down"};
    // The rotations pair with arrowNames by index for ArrowPicture.
    const int rotations[] = {0, 180, 90, 270};
    // The four arrows form a cross: left and right share a row, up and down share a column.
    const std::int32_t arrowPlaces[][2] = {{240, 660}, {1080, 660}, {660, 300}, {660, 1020}};
    for (int i = 0; i < 4; ++i) {
        auto* arrow = MakeControl<QPushButton>(offset, QStringLiteral("cb_Offset(%1)").arg(i));
        arrow->setAccessibleName(QString::fromLatin1(arrowNames[i]));
        arrow->setToolTip(QString::fromLatin1(arrowNames[i]));
        arrow->setIcon(ArrowPicture(24, rotations[i]));
        Place(arrow, arrowPlaces[i][0], arrowPlaces[i][1], 420, 360);
        cbOffset_[static_cast<std::size_t>(i)] = arrow;
    }
    // The labels start as "X:" and "Y:"; SelectDevice later rewrites them with the active panel's
    // offsets in pixels.
    for (int i = 0; i < 2; ++i) {
        laOffset_[static_cast<std::size_t>(i)] =
            Captioned<QLabel>(offset, QStringLiteral("la_offset(%1)").arg(i),
                              i == 0 ? QStringLiteral("X:") : QStringLiteral("Y:"));
        Place(laOffset_[static_cast<std::size_t>(i)], 1920, 540 + i * 360, 1680, 285);
    }

    auto* buttonWindow = Frame(page, "fra_ButtonWindow", QStringLiteral("Button Select Window"));
    Place(buttonWindow, 4080, 120, 3840, 1140);
    cbButtonWindow_ = Captioned<QPushButton>(buttonWindow, QStringLiteral("cb_ButtonWindow"),
                                             QStringLiteral("&Show"));
    Place(cbButtonWindow_, 240, 300, 1200, 375);
    chkBtnAutoStart_ = Captioned<QCheckBox>(buttonWindow, QStringLiteral("chk_btnAutoStart"),
                                            QStringLiteral("&Auto-launch after system start up."));
    Place(chkBtnAutoStart_, 240, 750, 3480, 285);

    auto* calibration = Frame(page, "fra_Calibration", QStringLiteral("Calibration"));
    Place(calibration, 4080, 1380, 3840, 1200);
    const char* calibCaptions[] = {"&9 Point", "25 Point", "4 Point"};
    // The three calibration choices sit side by side, 1140 twips apart.
    for (int i = 0; i < 3; ++i) {
        optCalibMode_[static_cast<std::size_t>(i)] =
            Captioned<QRadioButton>(calibration, QStringLiteral("Opt_CalibMode(%1)").arg(i),
                                    QString::fromLatin1(calibCaptions[i]));
        Place(optCalibMode_[static_cast<std::size_t>(i)], 240 + i * 1140, 330, 1080, 285);
    }
    cbCalib_ =
        Captioned<QPushButton>(calibration, QStringLiteral("cb_Calib"), QStringLiteral("Calib."));
    Place(cbCalib_, 240, 720, 1200, 375);

    auto* dblclick = Frame(page, "fra_dblclick", QStringLiteral("DoubleClick"));
    Place(dblclick, 4080, 2700, 3840, 1020);
    cbDblClick_ = Captioned<QPushButton>(dblclick, QStringLiteral("cb_DblClick"),
                                         QStringLiteral("&DblClick"));
    Place(cbDblClick_, 240, 360, 1200, 375);
    // Starts empty.
    laDblstate_ = Captioned<QLabel>(dblclick, QStringLiteral("la_dblstate"), QString());
    laDblstate_->setAccessibleDescription(QStringLiteral("Double-click state"));
    Place(laDblstate_, 1560, 405, 2160, 285);

    auto* etc = Frame(page, "fra_etc", QStringLiteral("etc. (when system's started)"));
    Place(etc, 4080, 3840, 3840, 1440);
    chkShowTray_ = Captioned<QCheckBox>(etc, QStringLiteral("chk_ShowTray"),
                                        QStringLiteral("Show icon in notification area."));
    Place(chkShowTray_, 240, 420, 3480, 285);
}

void MainWindow::BuildCursorPage(QWidget* page) {
    auto* cursor = Frame(page, "fra_cursor", QStringLiteral("Cursor.."));
    Place(cursor, 120, 120, 3840, 2400);
    const QString captions[] = {QStringLiteral("&Show"), QStringLiteral("&Hide")};
    for (int i = 0; i < 2; ++i) {
        cbCursor_[static_cast<std::size_t>(i)] =
            Captioned<QPushButton>(cursor, QStringLiteral("cb_Cursor(%1)").arg(i), captions[i]);
        Place(cbCursor_[static_cast<std::size_t>(i)], 240, 420 + i * 720, 1320, 540);
    }
    auto* picture1 = MakeControl<QFrame>(cursor, QStringLiteral("Picture1"));
    picture1->setFrameShape(QFrame::Box);
    picture1->setAccessibleName(QStringLiteral("Cursor preview"));
    Place(picture1, 1920, 420, 1320, 1260);
    auto* current = MakeControl<QLabel>(picture1, QStringLiteral("pic_CurrentCursor"));
    current->setAccessibleName(QStringLiteral("Current cursor"));
    const double dpi = logicalDpiX();
    // The preview pixmap has the size of the label it fills, placed 60 twips inside the frame.
    current->setPixmap(CursorPicture(ui::TwipsToPixels(1200, dpi), ui::TwipsToPixels(1140, dpi)));
    Place(current, 60, 60, 1200, 1140);

    fraRotation_ = Frame(page, "fra_Rotation", QStringLiteral("Rotation.."));
    Place(fraRotation_, 4080, 120, 3840, 2400);
    const char* degrees[] = {"Standard", "90", "180", "270"};
    // Each rotation choice is disabled on its own as well as through its frame.
    for (int i = 0; i < 4; ++i) {
        optRotation_[static_cast<std::size_t>(i)] =
            Captioned<QRadioButton>(fraRotation_, QStringLiteral("Opt_Rotation(%1)").arg(i),
                                    QString::fromLatin1(degrees[i]));
        Place(optRotation_[static_cast<std::size_t>(i)], 240, 360 + i * 420, 2400, 285);
        optRotation_[static_cast<std::size_t>(i)]->setEnabled(false);
    }
    // Rotation is found by the calibration; the frame is never shown.
    fraRotation_->setEnabled(false);
    fraRotation_->hide();
}

void MainWindow::BuildSoundPage(QWidget* page) {
    auto* action = Frame(page, "fra_soundact", QStringLiteral("Select Action.."));
    Place(action, 120, 120, 3840, 1500);
    const QString captions[] = {QStringLiteral("No &Sound"), QStringLiteral("Press"),
                                QStringLiteral("Release")};
    for (int i = 0; i < 3; ++i) {
        optSound_[static_cast<std::size_t>(i)] =
            Captioned<QRadioButton>(action, QStringLiteral("Opt_Sound(%1)").arg(i), captions[i]);
        Place(optSound_[static_cast<std::size_t>(i)], 240, 330 + i * 360, 3360, 285);
    }

    auto* drawing = Frame(page, "fra_Drawing", QStringLiteral("Drawing Test.."));
    Place(drawing, 4080, 120, 3840, 1500);
    auto* text = Captioned<QLabel>(
        drawing, QStringLiteral("la_drawing1"),
        QStringLiteral("Several functions can be tested using this tool, including touch pointing, "
                       "drawing, etc."));
    // Word wrap keeps the long description within its 3360-twip width.
    text->setWordWrap(true);
    Place(text, 240, 300, 3360, 660);
    cbDrawing_ =
        Captioned<QPushButton>(drawing, QStringLiteral("cb_Drawing"), QStringLiteral("Drawing"));
    Place(cbDrawing_, 2400, 1020, 1200, 375);

    auto* advanced = Frame(page, "fra_soundadv", QStringLiteral("Advanced Setting.."));
    Place(advanced, 120, 1740, 7800, 1920);
    const QString names[] = {QStringLiteral("Frequency"), QStringLiteral("Duration")};
    // Kept only so the buddies can be set once the sliders exist.
    std::array<QLabel*, 2> labels{};
    for (int i = 0; i < 2; ++i) {
        labels[i] = Captioned<QLabel>(advanced, QStringLiteral("la_soundadv(%1)").arg(i), names[i]);
        Place(labels[i], 240, 420 + i * 540, 1200, 285);
    }
    // Frequency runs from 24 to 3032 and duration from 5 to 1000, both with step 1 and page step
    // 5.
    hscFre_ = HSlider(advanced, "hsc_fre", names[0], 24, 3032, 1, 5);
    Place(hscFre_, 1440, 390, 4800, 315);
    laFre_ = MakeControl<QLabel>(advanced, QStringLiteral("la_fre"));
    laFre_->setAccessibleDescription(QStringLiteral("Frequency value"));
    Place(laFre_, 6360, 420, 1320, 285);
    hscDuration_ = HSlider(advanced, "hsc_duration", names[1], 5, 1000, 1, 5);
    // A caption's access key (the localized captions have one) moves to the slider it names.
    labels[0]->setBuddy(hscFre_);
    labels[1]->setBuddy(hscDuration_);
    Place(hscDuration_, 1440, 930, 4800, 315);
    laDuration_ = MakeControl<QLabel>(advanced, QStringLiteral("la_duration"));
    laDuration_->setAccessibleDescription(QStringLiteral("Duration value"));
    Place(laDuration_, 6360, 960, 1320, 285);
    cbSoundDefault_ = Captioned<QPushButton>(advanced, QStringLiteral("cb_SoundDefault"),
                                             QStringLiteral("&Default"));
    Place(cbSoundDefault_, 6360, 1380, 1320, 375);
}

void MainWindow::BuildDisplayPage(QWidget* page) {
    auto* display = Frame(page, "fra_display", QStringLiteral("Select Monitor that Touch located"));
    Place(display, 120, 120, 7800, 5160);
    // The chained assignment keeps the frame both in its member and in a local for the setup
    // below.
    auto* back = picDispBack_ = MakeControl<QFrame>(display, QStringLiteral("pic_DispBack"));
    back->setFrameShape(QFrame::Panel);
    back->setFrameShadow(QFrame::Sunken);
    back->setAccessibleName(QStringLiteral("Desktop"));
    // The selector names this frame alone, so the boxes inside it do not take this background.
    back->setStyleSheet(QStringLiteral("#pic_DispBack { background: rgb(0, 128, 128); }"));
    Place(back, 240, 360, 5520, 2640);
    auto* virtualScreen = picVirtual_ = MakeControl<QFrame>(back, QStringLiteral("pic_virtual"));
    virtualScreen->setAccessibleName(QStringLiteral("Displays"));
    Place(virtualScreen, 240, 240, 5040, 2160);
    // Four boxes, with only the first one shown. Init_DisplayDevice later sizes, places, shows or
    // hides and numbers them from the display table.
    for (int i = 0; i < 4; ++i) {
        auto* box = MakeControl<QLabel>(virtualScreen, QStringLiteral("pic_DispDev(%1)").arg(i));
        box->setAccessibleName(QStringLiteral("Display %1").arg(i + 1));
        // This matches the unchosen-box style that DispDevClicked applies.
        box->setStyleSheet(
            QStringLiteral("background: rgb(58, 110, 165); border: 2px solid white;"));
        auto* name = Captioned<QLabel>(box, QStringLiteral("la_DispName(%1)").arg(i),
                                       QString::number(i + 1));
        name->setFont(Arial(28, true));
        // The number has no border or background of its own, so only the box's frame shows.
        name->setStyleSheet(QStringLiteral("color: white; border: none; background: transparent;"));
        name->setAlignment(Qt::AlignCenter);
        // Box and number start with the same size. The number fills the box until CentreInBox
        // shrinks it to its text.
        Place(box, 1320, 240, 2400, 1680);
        Place(name, 0, 0, 2400, 1680);
        picDispDev_[static_cast<std::size_t>(i)] = box;
        laDispName_[static_cast<std::size_t>(i)] = name;
        if (i > 0) box->hide();
    }
    cbMonExam_ =
        Captioned<QPushButton>(display, QStringLiteral("cb_monExam"), QStringLiteral("I&dentify"));
    Place(cbMonExam_, 6000, 360, 1560, 375);
    const QString labels[] = {QStringLiteral("Display:"), QStringLiteral("Screen Resolution:"),
                              QStringLiteral("Screen Color:")};
    QLabel* displayLabel = nullptr;
    for (int i = 0; i < 3; ++i) {
        auto* label =
            Captioned<QLabel>(display, QStringLiteral("la_display(%1)").arg(i), labels[i]);
        Place(label, 240, 3240 + i * 420, 1920, 285);
        // The first label is kept so it can become the combo box's buddy.
        if (i == 0) displayLabel = label;
    }
    cboDispDev_ = MakeControl<QComboBox>(display, QStringLiteral("cbo_DispDev"));
    // The "Display:" caption's access key moves focus to the combo box.
    displayLabel->setBuddy(cboDispDev_);
    cboDispDev_->setAccessibleName(QStringLiteral("Display"));
    Place(cboDispDev_, 2160, 3210, 5400, 345);
    auto* res = laScreenRes_ = MakeControl<QLabel>(display, QStringLiteral("la_ScreenRes"));
    res->setAccessibleDescription(QStringLiteral("Screen resolution"));
    Place(res, 2160, 3660, 3000, 285);
    auto* colour = laScreenColor_ = MakeControl<QLabel>(display, QStringLiteral("la_ScreenColor"));
    colour->setAccessibleDescription(QStringLiteral("Screen color"));
    Place(colour, 2160, 4080, 3000, 285);
    cbDispDevApply_ = Captioned<QPushButton>(display, QStringLiteral("cb_DispDevApply"),
                                             QStringLiteral("Appl&y"));
    // Stays disabled until DispDevClicked enables it.
    cbDispDevApply_->setEnabled(false);
    Place(cbDispDevApply_, 6240, 4560, 1320, 375);
}

// Column widths are twentieths of the list's width, and the factors add up to exactly 20, so the
// seven columns fill it. A list 488 pixels wide makes the unit 24.4 and the Device column 122
// pixels. The titles follow the column indexes used for the device rows.
void MainWindow::SetDeviceListColumns() {
    const std::pair<const char*, double> columns[] = {{"#", 1},     {"Device", 5}, {"Model", 4.7},
                                                      {"Ver", 1.5}, {"CSum", 2.3}, {"Status", 2.7},
                                                      {"ID", 2.8}};
    QStringList titles;
    for (const auto& [title, factor] : columns) titles << QString::fromLatin1(title);
    lvDeviceList_->setHeaderLabels(titles);
    const double unit = lvDeviceList_->width() / 20.0;
    for (int i = 0; i < 7; ++i)
        lvDeviceList_->setColumnWidth(i, static_cast<int>(unit * columns[i].second));
}

}  // namespace nvc::core
