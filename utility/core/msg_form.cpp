/*
 * A fixed-size message dialog with a picture, a bold text and either one Ok button or a Yes/No
 * pair, laid out in twips that Px turns into pixels. ShowMsgForm sizes the form to the text,
 * places the buttons and arms the auto-answer timer. It then either runs the dialog modally and
 * returns 6 or 7, or shows it modelessly and returns 0. A button click stores a 1-based answer and
 * closes the form, and any close stops the timer.
 */
#include "utility/core/msg_form.h"

#include <QCloseEvent>
#include <QStyle>

#include "platform/ui/controls.h"

namespace nvc::core {
namespace {

// Design positions in twips, converted through Px each time they are applied.
constexpr std::int32_t kPictureLeft = 240;
constexpr std::int32_t kPictureTop = 240;
constexpr std::int32_t kPictureSize = 480;
constexpr std::int32_t kLabelLeft = 960;
constexpr std::int32_t kLabelTop = 300;
constexpr std::int32_t kButtonTop = 840;

QFont Arial(double points, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

}  // namespace

MsgForm::MsgForm(ui::Scheduler& scheduler, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      scheduler_(scheduler),
      timer1_(scheduler) {
    setObjectName(QStringLiteral("f_msg"));
    setWindowTitle(QStringLiteral("Nelvacorde Message"));
    setFont(Arial(9, false));
    laMsg_ = ui::MakeControl<QLabel>(this, QStringLiteral("la_msg"));
    laMsg_->setFont(Arial(9.75, true));
    imgState_ = ui::MakeControl<QLabel>(this, QStringLiteral("img_state"));
    imgState_->setAccessibleName(QStringLiteral("Message"));
    const QStyle::StandardPixmap icons[] = {QStyle::SP_MessageBoxInformation,
                                            QStyle::SP_MessageBoxQuestion};
    // The hidden labels only hold the two standard icons; ShowMsgForm copies one into imgState_.
    for (int i = 0; i < 2; ++i) {
        imgMsg_[i] = ui::MakeControl<QLabel>(this, QStringLiteral("img_msg(%1)").arg(i));
        imgMsg_[i]->setPixmap(style()->standardIcon(icons[i]).pixmap(32, 32));
        imgMsg_[i]->setAccessibleName(i == 0 ? QStringLiteral("Notice")
                                             : QStringLiteral("Question"));
        imgMsg_[i]->hide();
        cbOk_[i] = ui::MakeControl<QPushButton>(this, QStringLiteral("cb_ok(%1)").arg(i));
        cbOk_[i]->setFont(Arial(9.75, true));
        cbOk_[i]->setAutoDefault(false);
        connect(cbOk_[i], &QPushButton::clicked, this, [this, i] { ButtonClicked(i); });
    }
    timer1_.SetEnabled(false);
    timer1_.SetInterval(10000);
    timer1_.OnTick([this] {
        // An unanswered message closes itself and counts as the first button.
        timer1_.SetInterval(0);
        // The click goes through ButtonClicked, so a modal run that times out returns 6.
        cbOk_[0]->click();
    });
    ResetToDesign();
}

// The horizontal DPI is used for vertical sizes as well.
std::int32_t MsgForm::Px(std::int32_t twips) const {
    return ui::TwipsToPixels(twips, logicalDpiX());
}

std::int32_t MsgForm::Twips(std::int32_t pixels) const {
    return ui::PixelsToTwips(pixels, logicalDpiX());
}

// Undoes what a one-button message changed: the Ok caption and the hidden second button.
void MsgForm::ResetToDesign() {
    cbOk_[0]->setText(QStringLiteral("&Yes"));
    cbOk_[1]->setText(QStringLiteral("&No"));
    cbOk_[1]->show();
    imgState_->setGeometry(Px(kPictureLeft), Px(kPictureTop), Px(kPictureSize), Px(kPictureSize));
    setFixedSize(Px(kFormWidth), Px(kFormHeight));
}

std::int32_t MsgForm::ShowMsgForm(const std::string& aMsg, std::int16_t aParmN, std::int32_t aDelay,
                                  bool aModal) {
    const bool wasVisible = isVisible();
    // A form that is already showing is re-laid out in place rather than reset.
    if (!wasVisible) ResetToDesign();
    laMsg_->setText(QString::fromStdString(aMsg));
    laMsg_->adjustSize();
    laMsg_->move(Px(kLabelLeft), Px(kLabelTop));
    widthTwips_ = Twips(laMsg_->width()) + kWidthBesideLabel;

    if (aParmN == 1) {
        imgState_->setPixmap(imgMsg_[0]->pixmap());
        // The single button is centred: for example, a 6000-twip form with a 1200-twip button puts
        // it at 2400.
        buttonLeftTwips_[0] = (widthTwips_ - kButtonWidth) / 2;
        cbOk_[1]->hide();
        cbOk_[0]->setText(QStringLiteral("&Ok"));
    } else {
        imgState_->setPixmap(imgMsg_[1]->pixmap());
        // The pair is centred as a block and then shifted 150 twips right.
        buttonLeftTwips_[0] = (widthTwips_ - (2 * kButtonWidth + kButtonGap)) / 2 + 150;
        buttonLeftTwips_[1] = buttonLeftTwips_[0] + kButtonWidth + kButtonGap;
        cbOk_[1]->show();
    }
    for (int i = 0; i < 2; ++i) {
        cbOk_[i]->setGeometry(Px(buttonLeftTwips_[i]), Px(kButtonTop), Px(kButtonWidth),
                              Px(kButtonHeight));
    }
    setFixedSize(Px(widthTwips_), Px(kFormHeight));

    // Disabling first restarts the countdown with aDelay in place of the 10000 set at
    // construction.
    timer1_.SetEnabled(false);
    timer1_.SetInterval(aDelay);
    timer1_.SetEnabled(true);

    // A close from the title bar leaves the answer at 0, so it returns 7 like the second button.
    if (aModal || (!wasVisible && aParmN == 2)) {
        msgAnswer_ = 0;
        scheduler_.RunModal(*this);
        return msgAnswer_ == 1 ? 6 : 7;
    }
    msgAnswer_ = 0;
    show();
    return 0;
}

void MsgForm::ButtonClicked(int index) {
    // The answer is 1-based, so 0 means that no button was pressed.
    msgAnswer_ = index + 1;
    close();
}

// Stopping the timer here means that every kind of close cancels the automatic answer.
void MsgForm::closeEvent(QCloseEvent* event) {
    timer1_.SetEnabled(false);
    QDialog::closeEvent(event);
}

}  // namespace nvc::core
