/*
 * Custom-painted widgets for the form. A click-reporting base emits clicked for a left press and
 * release inside the widget, and plain panels and stretched images build on it. The rest are a
 * sunken status bar, a group box with its own etched frame, a tool button that never takes focus,
 * a combo box painted with the editable field's look, and a two-button stepper. A shared bevel
 * helper draws the light and dark edges for the raised and sunken looks.
 */
#include "ui/qt/Widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace ui {

namespace {

const QColor kHighlight(0xFF, 0xFF, 0xFF);
const QColor kShadow(0xA0, 0xA0, 0xA0);

// When raised, the top and left edges take the light colour and the bottom and right the dark one;
// when sunken, the colours swap. The lines run on the rect's own edge pixels.
void DrawBevel(QPainter& painter, const QRect& rect, bool raised) {
  const QColor& topLeft = raised ? kHighlight : kShadow;
  const QColor& bottomRight = raised ? kShadow : kHighlight;
  painter.setPen(topLeft);
  painter.drawLine(rect.topLeft(), rect.topRight());
  painter.drawLine(rect.topLeft(), rect.bottomLeft());
  painter.setPen(bottomRight);
  painter.drawLine(rect.bottomLeft(), rect.bottomRight());
  painter.drawLine(rect.topRight(), rect.bottomRight());
}

}  // namespace

void ClickableWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  event->accept();
}

void ClickableWidget::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs the press to have started here and the release to land inside the widget, so
  // dragging out before releasing cancels it.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // Any release clears the press, so a right-button release also cancels a pending left press.
  pressed_ = false;
  event->accept();
  if (click) emit clicked();
}

PanelWidget::PanelWidget(QColor color, int bevelInset, QWidget* parent)
    : ClickableWidget(parent), color_(color), bevelInset_(bevelInset) {}

void PanelWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
  // The bevel is inset on every side and is skipped once it shrinks to one pixel or less: a 10 x
  // 10 panel with inset 5 leaves a 0 x 0 rect and no bevel.
  const QRect bevel = rect().adjusted(bevelInset_, bevelInset_, -bevelInset_, -bevelInset_);
  if (bevel.width() > 1 && bevel.height() > 1) DrawBevel(painter, bevel, true);
}

ImageWidget::ImageWidget(QImage image, QWidget* parent)
    : ClickableWidget(parent), image_(std::move(image)) {}

void ImageWidget::paintEvent(QPaintEvent*) {
  // A null image paints nothing at all.
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The image is stretched to the whole widget, with smoothing.
  painter.drawImage(rect(), image_);
}

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent) {}

void StatusBarWidget::SetText(const QString& text) {
  // Setting the same text again schedules no repaint.
  if (text_ == text) return;
  text_ = text;
  update();
}

void StatusBarWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0xF0, 0xF0, 0xF0));
  // The one panel starts two pixels below the bar's top edge and reaches its right edge.
  const QRect panel(0, 2, width(), height() - 2);
  DrawBevel(painter, panel, false);
  painter.setPen(palette().color(QPalette::WindowText));
  // The text is inset 2 pixels sideways and 1 pixel vertically from the sunken panel's edges.
  painter.drawText(panel.adjusted(2, 1, -2, -1), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

GroupBoxWidget::GroupBoxWidget(QColor background, QWidget* parent)
    : QGroupBox(parent), background_(background) {}

void GroupBoxWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  // The frame starts half a line height down, so the title's middle sits on the frame line.
  const int top = metrics.height() / 2;
  const QRect frame(0, top, width() - 1, height() - top - 1);
  painter.setPen(kShadow);
  // The dark rectangle, then a light one offset by a pixel, give an etched line.
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  painter.setPen(kHighlight);
  painter.drawRect(frame.adjusted(1, 1, 0, 0));
  if (title().isEmpty()) return;
  // The caption starts 8 pixels in, and filling it with the background colour hides the frame line
  // behind the title.
  const QRect caption(8, 0, metrics.horizontalAdvance(title()), metrics.height());
  painter.fillRect(caption, background_);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}

ModelToolButton::ModelToolButton(QWidget* parent) : QToolButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void ListComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The frame and field as an editable list has them (the base colour), then the text.
  option.editable = true;
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.editable = false;
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

UpDownWidget::UpDownWidget(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  // Reached with Tab like the spinner it stands for, but a click leaves the focus alone.
  setFocusPolicy(Qt::TabFocus);
  for (QToolButton* button : {up_, down_}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setIconSize(QSize(7, 4));
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { emit stepped(true); });
  connect(down_, &QToolButton::clicked, this, [this] { emit stepped(false); });
}

void UpDownWidget::resizeEvent(QResizeEvent*) {
  // The lower button takes the odd pixel: a height of 21 gives the upper button 10 and the lower
  // 11.
  const int upHeight = height() / 2;
  up_->setGeometry(0, 0, width(), upHeight);
  down_->setGeometry(0, upHeight, width(), height() - upHeight);
}

void UpDownWidget::keyPressEvent(QKeyEvent* event) {
  // The arrow keys step the value without reaching the base handler; other keys go on to QWidget.
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    emit stepped(event->key() == Qt::Key_Up);
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ui
