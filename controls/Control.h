#pragma once
// The toolkit-free model of a window control. Controls hold their values and the
// behaviour the window's handlers rely on; a binding mirrors them through one observer.

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace controls {

enum class Kind {
  Form,
  Menu,
  MenuItem,
  Label,
  Edit,
  Memo,
  Panel,
  Image,
  SpeedButton,
  CheckBox,
  ComboBox,
  UpDown,
  GroupBox,
  PageControl,
  TabSheet,
  StatusBar,
};

// What changed, so an observer can update just that.
enum class Property {
  Visible,
  Enabled,
  Text,  // caption, edit text, status panel text
  Checked,
  ItemIndex,
  Position,
  Down,
  ActivePage,
};

// Every property, in the order a binding shows a control's whole state.
constexpr std::array<Property, 8> kAllProperties = {
    Property::Visible,   Property::Enabled,  Property::Text, Property::Checked,
    Property::ItemIndex, Property::Position, Property::Down, Property::ActivePage,
};

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// Colours as 0xRRGGBB; the system colours are named apart so a binding can pick its own.
enum class SystemColor : std::uint32_t {
  ButtonFace = 0xFF000001,
  Window = 0xFF000002,
};
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kLime = 0x00FF00;
constexpr std::uint32_t kYellow = 0xFFFF00;
constexpr std::uint32_t kRed = 0xFF0000;

// A font of the design: the families in order of preference (the design's own first, then
// metric-compatible substitutes), its character height in pixels, and whether every
// character is as wide as the next.
struct Font {
  std::vector<std::string> families;
  int pixelHeight = 13;
  bool fixedPitch = false;
  bool operator==(const Font&) const = default;
};

class Control;

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void Changed(Control& control, Property what) = 0;
};

class Control {
 public:
  using ClickHandler = std::function<void(Control& sender)>;

  // The new control joins its parent's children, after those created before it.
  Control(Kind kind, std::string name, Control* parent);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Kind GetKind() const { return kind_; }
  const std::string& Name() const { return name_; }
  Control* Parent() const { return parent_; }
  const std::vector<Control*>& Children() const { return children_; }

  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // Caption of a label, button, check box, group box, page, menu item or the form.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

  // Design values a binding draws from; the handlers never change them.
  Rect bounds;
  std::string hint;
  int tabOrder = -1;  // -1: not a tab stop
  std::uint32_t color = static_cast<std::uint32_t>(SystemColor::ButtonFace);

  // Raised by a user's click (Click) on controls that have one.
  ClickHandler OnClick;
  // A user's click. Check boxes, toggles and check items first change their state.
  virtual void Click();

  void SetObserver(Observer* observer) { observer_ = observer; }

 protected:
  void Notify(Property what);
  void RaiseClick();

 private:
  Kind kind_;
  std::string name_;
  Control* parent_;
  std::vector<Control*> children_;
  int tag_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::string caption_;
  Observer* observer_ = nullptr;
};

// Depth-first walk over a control and everything below it, in creation order.
void ForEachControl(Control& root, const std::function<void(Control&)>& visit);

// The order the Tab key visits the controls below root: within each parent, the tab stops
// in their tab order, then the controls without one (containers) as they were made, each
// followed by the stops inside it. Only controls with a tab order are listed.
std::vector<Control*> TabChain(Control& root);

// The control as its own class when it is of that kind: nullptr otherwise.
template <class T>
T* As(Control* control) {
  return control != nullptr && control->GetKind() == T::kKind ? static_cast<T*>(control) : nullptr;
}
template <class T>
const T* As(const Control* control) {
  return control != nullptr && control->GetKind() == T::kKind ? static_cast<const T*>(control)
                                                              : nullptr;
}
// The same where another kind is a programming error: it throws instead.
template <class T>
T& As(Control& control) {
  if (T* cast = As<T>(&control)) return *cast;
  throw std::logic_error("control " + control.Name() + " is not of the kind asked for");
}
template <class T>
const T& As(const Control& control) {
  if (const T* cast = As<T>(&control)) return *cast;
  throw std::logic_error("control " + control.Name() + " is not of the kind asked for");
}

}  // namespace controls
