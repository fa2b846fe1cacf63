#pragma once
// Controls that hold nothing beyond the common values: the form (with the list of its
// timers), labels, panels, the image, group boxes, pages and the menu bar.

#include <vector>

#include "controls/Control.h"
#include "controls/Timer.h"

namespace controls {

class Form : public Control {
 public:
  static constexpr Kind kKind = Kind::Form;
  Form(std::string name, Control* parent = nullptr) : Control(kKind, std::move(name), parent) {}
  // A timer that outlives its form leaves no pointer back to it.
  ~Form() override {
    for (Timer* timer : timers_) timer->form_ = nullptr;
  }
  // The font of every control that names none of its own.
  Font font;
  // The form's timers, in creation order.
  const std::vector<Timer*>& Timers() const { return timers_; }

 private:
  friend class Timer;
  std::vector<Timer*> timers_;
};

class Label : public Control {
 public:
  static constexpr Kind kKind = Kind::Label;
  Label(std::string name, Control* parent) : Control(kKind, std::move(name), parent) {}
};

// A bevelled panel. Indicators are panels whose visibility is the flag they show.
class Panel : public Control {
 public:
  static constexpr Kind kKind = Kind::Panel;
  enum class Bevel { Raised, InnerRaised };
  Panel(std::string name, Control* parent) : Control(kKind, std::move(name), parent) {}
  Bevel bevel = Bevel::Raised;
};

class Image : public Control {
 public:
  static constexpr Kind kKind = Kind::Image;
  Image(std::string name, Control* parent) : Control(kKind, std::move(name), parent) {}
  bool handCursor = false;
};

class GroupBox : public Control {
 public:
  static constexpr Kind kKind = Kind::GroupBox;
  GroupBox(std::string name, Control* parent) : Control(kKind, std::move(name), parent) {}
};

class TabSheet : public Control {
 public:
  static constexpr Kind kKind = Kind::TabSheet;
  TabSheet(std::string name, Control* parent) : Control(kKind, std::move(name), parent) {}
};

class Menu : public Control {
 public:
  static constexpr Kind kKind = Kind::Menu;
  Menu(std::string name, Control* parent) : Control(kKind, std::move(name), parent) {}
};

}  // namespace controls
