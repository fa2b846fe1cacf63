#pragma once

#include "controls/Control.h"

namespace controls {

// Its pages are its children, in tab order.
class PageControl : public Control {
 public:
  static constexpr Kind kKind = Kind::PageControl;
  PageControl(std::string name, Control* parent) : Control(kKind, std::move(name), parent) {}

  // The design's metrics: tabs 22 pixels high; the page area inset 4 pixels left, right
  // and below, starting 24 pixels from the top. Page positions are inside that area.
  static constexpr int kTabHeight = 22;
  static constexpr int kPageTop = 24;
  static constexpr int kPageInset = 4;

  int ActivePageIndex() const { return active_; }
  // An index outside the pages is ignored.
  void SetActivePageIndex(int index);

 private:
  int active_ = 0;
};

// A status bar with one panel, whose text spans the bar.
class StatusBar : public Control {
 public:
  static constexpr Kind kKind = Kind::StatusBar;
  StatusBar(std::string name, Control* parent) : Control(kKind, std::move(name), parent) {}

  const std::string& PanelText() const { return text_; }
  void SetPanelText(std::string text);

 private:
  std::string text_;
};

}  // namespace controls
