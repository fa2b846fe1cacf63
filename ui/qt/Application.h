#pragma once
// What the window and the application object share: the fonts, the colours, the look.

#include <QColor>
#include <QFont>
#include <cstdint>

#include "controls/Control.h"

class QApplication;

namespace ui {

// Application name and display name (the application title), and the widget style the
// layout was drawn for. Call once, right after the QApplication is made.
void PrepareApplication(QApplication& application);

// A font of the design: its families in order, the first one installed drawing.
QFont QtFont(const controls::Font& font);

// A control's colour: 0xRRGGBB or one of the system colours.
QColor ControlColor(std::uint32_t color);

}  // namespace ui
