#pragma once
// Fusion, with the page control's metrics of the window design (controls::PageControl).

#include <QProxyStyle>

namespace ui {

class WindowStyle : public QProxyStyle {
  Q_OBJECT
 public:
  WindowStyle();

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override;
};

}  // namespace ui
