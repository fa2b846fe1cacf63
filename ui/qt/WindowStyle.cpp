#include "ui/qt/WindowStyle.h"

#include <QStyleFactory>
#include <QTabWidget>

#include "controls/PageControl.h"

namespace ui {

using controls::PageControl;

WindowStyle::WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QSize WindowStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                    const QSize& size, const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_TabBarTab) result.setHeight(PageControl::kTabHeight);
  return result;
}

QRect WindowStyle::subElementRect(SubElement element, const QStyleOption* option,
                                  const QWidget* widget) const {
  const QRect base = QProxyStyle::subElementRect(element, option, widget);
  if (qobject_cast<const QTabWidget*>(widget) == nullptr) return base;
  const QRect all = widget->rect();
  switch (element) {
    case SE_TabWidgetTabContents:
      return QRect(PageControl::kPageInset, PageControl::kPageTop,
                   all.width() - 2 * PageControl::kPageInset,
                   all.height() - PageControl::kPageTop - PageControl::kPageInset);
    case SE_TabWidgetTabPane:
      return QRect(0, PageControl::kTabHeight, all.width(), all.height() - PageControl::kTabHeight);
    default:
      return base;
  }
}

}  // namespace ui
