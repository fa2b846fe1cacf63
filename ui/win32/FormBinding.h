#pragma once
// The binding between the window's control model and its Win32 windows: one window per
// control at its design geometry, each mirroring its control through the control's
// observer, the user's input handed to the model as one event each, and the timers on
// the main window's Windows timers. No behaviour of its own.

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/MainForm.h"
#include "controls/UpDown.h"
#include "ui/win32/Binder.h"
#include "ui/win32/Painted.h"
#include "ui/win32/TimerBackend.h"

namespace ui::win32 {

class FormBinding : public Binding, private PaintedHost, private controls::Observer {
 public:
  // Builds the menu bar and every control inside frame, the main window.
  FormBinding(app::TForm1& form, HWND frame, HINSTANCE instance);
  ~FormBinding() override;
  FormBinding(const FormBinding&) = delete;
  FormBinding& operator=(const FormBinding&) = delete;

  HWND WindowFor(const controls::Control& control) const;

  // Lays every control out again and makes the fonts anew for the window's new DPI
  // (WM_DPICHANGED).
  void Rescale(int dpi);

  // The main window's messages that concern the controls: menu and control commands,
  // notifications, colours, timer ticks. False when the message is not the binding's.
  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // Binding
  void Input(controls::Control& control, const std::function<void()>& event) override;
  bool Applying() const override { return applying_ > 0; }
  HINSTANCE Instance() const override { return instance_; }
  const Scale& Scaling() const override { return scale_; }

  // A spinner's text box steps the spinner on the arrow keys.
  using SpinnerHook = std::pair<Binding*, controls::UpDown*>;

 private:
  // PaintedHost
  void Clicked(controls::Control& control) override;
  LRESULT FromChild(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                    bool& handled) override;
  // Observer
  void Changed(controls::Control& control, controls::Property what) override;

  void Build(controls::Control& control, HWND parent);
  void BuildPages(controls::Control& pages, HWND tabs);
  void BuildMenu(controls::Control& menu);
  void BindSpinnerKeys();
  void AddHints();
  RECT PageArea(const controls::Control& pages) const;
  void Apply(controls::Control& control, controls::Property what);
  void ApplyAll(controls::Control& control);
  void ApplyMenuItem(controls::Control& item, controls::Property what);
  LRESULT ColorFor(HWND child, HDC dc, bool asStatic, bool& handled);
  controls::Control* ControlFor(HWND window) const;

  app::TForm1& form_;
  HWND frame_;
  HINSTANCE instance_;
  Scale scale_;
  HMENU menu_ = nullptr;
  HWND tooltip_ = nullptr;
  int applying_ = 0;
  std::unordered_map<const controls::Control*, HWND> windows_;
  std::unordered_map<HWND, controls::Control*> controls_;
  std::vector<controls::Control*> byId_;  // control id - kFirstId
  std::unordered_map<const controls::Control*, UINT> menuIds_;
  std::map<std::uint32_t, HBRUSH> brushes_;
  std::vector<std::unique_ptr<TimerBackend>> timers_;  // one per timer of the form
  std::vector<std::unique_ptr<SpinnerHook>> spinnerKeys_;
};

}  // namespace ui::win32
