// Small helpers shared by the programs' forms: controls named as the forms name them (so
// tests and scripts find them by objectName), the VB-style Tag, twips, and colour values in
// the 0x00BBGGRR form with system colours as 0x80000000 + index.
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <cstdint>

namespace nvc::ui {

template <class Control>
Control* MakeControl(QWidget* parent, const QString& name) {
    auto* control = new Control(parent);
    control->setObjectName(name);
    return control;
}

void SetTag(QObject& object, const QString& tag);
QString Tag(const QObject& object);

// Twips (1/1440 inch) to pixels at `dotsPerInch`, rounded halves to even.
std::int32_t TwipsToPixels(std::int32_t twips, double dotsPerInch);
// And back.
std::int32_t PixelsToTwips(std::int32_t pixels, double dotsPerInch);

// 0x00BBGGRR, or a system colour 0x80000000 + index taken from `palette` (button face 15,
// grey text 17, window 5, window text 8, button text 18, highlight 13 and 14, shadow 16,
// button highlight 20); an unknown system index is black.
QColor OleColor(std::uint32_t value, const QPalette& palette);

}  // namespace nvc::ui
