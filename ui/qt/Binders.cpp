// The binders, one per control kind, each making its widget and showing its changes side
// by side.
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cstddef>

#include "controls/CheckBox.h"
#include "controls/ComboBox.h"
#include "controls/Edit.h"
#include "controls/MenuItem.h"
#include "controls/PageControl.h"
#include "controls/Simple.h"
#include "controls/SpeedButton.h"
#include "controls/UpDown.h"
#include "ui/qt/Application.h"
#include "ui/qt/Binder.h"
#include "ui/qt/Logo.h"
#include "ui/qt/Widgets.h"

namespace ui {

namespace {

using controls::Property;

// The model's bytes for display; the user's typing back to bytes.
QString Text(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string Bytes(const QString& text) {
  return text.toUtf8().toStdString();
}

void FillWith(QWidget& widget, const QColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, color);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

// A control's widget at its design geometry in its parent, with its hint.
Bound Placed(QWidget* widget, const controls::Control& control) {
  const controls::Rect& b = control.bounds;
  widget->setGeometry(b.left, b.top, b.width, b.height);
  if (!control.hint.empty()) widget->setToolTip(Text(control.hint));
  return {widget, widget};
}

// What every placed widget shows the same way. True when what was one of those.
bool ShowState(const controls::Control& control, QWidget& widget, Property what) {
  switch (what) {
    case Property::Visible:
      widget.setVisible(control.Visible());
      return true;
    case Property::Enabled:
      widget.setEnabled(control.Enabled());
      return true;
    default:
      return false;
  }
}

// A user's click on a widget is the control's click.
template <class W, class Signal>
void ClickGoesTo(controls::Control& control, W* widget, Signal signal, BindContext& context) {
  QObject::connect(widget, signal, widget, [&control, &context] {
    context.Input(control, [&control] { control.Click(); });
  });
}

// Up and Down in a spinner's text box step the spinner.
class ArrowKeys : public QObject {
 public:
  ArrowKeys(std::function<void(bool)> step, QObject* parent)
      : QObject(parent), step_(std::move(step)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Up || key == Qt::Key_Down) {
        step_(key == Qt::Key_Up);
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(bool)> step_;
};

// ---- The window and its containers ----------------------------------------------------

// The form is the window's central widget: the client area below the menu bar.
class FormBinder : public BinderOf<controls::Form, QWidget> {
  Bound Make(controls::Form& form, QWidget*, BindContext& context) const override {
    QMainWindow& window = context.Window();
    window.setFont(QtFont(form.font));
    auto* client = new QWidget(&window);
    window.setCentralWidget(client);
    client->setFixedSize(form.bounds.width, form.bounds.height);
    FillWith(*client, ControlColor(form.color));
    return {client, client};
  }
  void Show(const controls::Form& form, QWidget& client, Property what) const override {
    if (what == Property::Visible) client.window()->setVisible(form.Visible());
    if (what == Property::Text) client.window()->setWindowTitle(Text(form.Caption()));
  }
};

class GroupBoxBinder : public BinderOf<controls::GroupBox, QGroupBox> {
  Bound Make(controls::GroupBox& group, QWidget* parent, BindContext&) const override {
    return Placed(new GroupBoxWidget(ControlColor(group.color), parent), group);
  }
  void Show(const controls::GroupBox& group, QGroupBox& box, Property what) const override {
    if (ShowState(group, box, what)) return;
    if (what == Property::Text) box.setTitle(Text(group.Caption()));
  }
};

class PageControlBinder : public BinderOf<controls::PageControl, QTabWidget> {
  Bound Make(controls::PageControl& pages, QWidget* parent, BindContext& context) const override {
    auto* tabs = new QTabWidget(parent);
    tabs->setDocumentMode(false);
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [&pages, &context](int index) {
      context.Input(pages, [&pages, index] { pages.SetActivePageIndex(index); });
    });
    return Placed(tabs, pages);
  }
  void Show(const controls::PageControl& pages, QTabWidget& tabs, Property what) const override {
    if (ShowState(pages, tabs, what)) return;
    if (what == Property::ActivePage) tabs.setCurrentIndex(pages.ActivePageIndex());
  }
};

// A page is a tab of its page control's widget.
class TabSheetBinder : public BinderOf<controls::TabSheet, QWidget> {
  Bound Make(controls::TabSheet& sheet, QWidget* parent, BindContext&) const override {
    auto* tabs = qobject_cast<QTabWidget*>(parent);
    if (tabs == nullptr) throw std::logic_error("a page outside a page control");
    auto* page = new QWidget();
    FillWith(*page, ControlColor(sheet.color));
    // Adding the first page makes it current: no input of the user's.
    const QSignalBlocker quiet(tabs);
    tabs->addTab(page, Text(sheet.Caption()));
    return {page, page};
  }
  void Show(const controls::TabSheet& sheet, QWidget& page, Property what) const override {
    QTabWidget* tabs = nullptr;
    for (QWidget* up = page.parentWidget(); up != nullptr && tabs == nullptr;
         up = up->parentWidget()) {
      tabs = qobject_cast<QTabWidget*>(up);
    }
    if (tabs == nullptr) return;
    const int index = tabs->indexOf(&page);
    const QSignalBlocker quiet(tabs);
    if (what == Property::Visible) tabs->setTabVisible(index, sheet.Visible());
    if (what == Property::Enabled) tabs->setTabEnabled(index, sheet.Enabled());
    if (what == Property::Text) tabs->setTabText(index, Text(sheet.Caption()));
  }
};

// ---- The menu bar ---------------------------------------------------------------------

class MenuBinder : public BinderOf<controls::Menu, QMenuBar> {
  Bound Make(controls::Menu&, QWidget*, BindContext& context) const override {
    QMenuBar* bar = context.Window().menuBar();
    return {bar, bar};
  }
  void Show(const controls::Menu&, QMenuBar&, Property) const override {}
};

// An entry with sub-items is a menu of its own (shown by its menu action); the others are
// actions, checkable for a check item.
class MenuItemBinder : public BinderOf<controls::MenuItem, QAction> {
  Bound Make(controls::MenuItem& item, QWidget* parent, BindContext& context) const override {
    if (!item.Children().empty()) {
      auto* menu = new QMenu(Text(item.Caption()), parent);
      menu->setFont(parent->font());  // a pop-up does not take its parent's font by itself
      parent->addAction(menu->menuAction());
      return {menu->menuAction(), menu};
    }
    auto* action = new QAction(Text(item.Caption()), parent);
    action->setCheckable(item.autoCheck);
    action->setMenuRole(QAction::NoRole);
    parent->addAction(action);
    ClickGoesTo(item, action, &QAction::triggered, context);
    return {action, nullptr};
  }
  void Show(const controls::MenuItem& item, QAction& action, Property what) const override {
    switch (what) {
      case Property::Visible:
        action.setVisible(item.Visible());
        break;
      case Property::Enabled:
        action.setEnabled(item.Enabled());
        break;
      case Property::Text:
        action.setText(Text(item.Caption()));
        break;
      case Property::Checked:
        action.setChecked(item.Checked());
        break;
      default:
        break;
    }
  }
};

// ---- Texts ----------------------------------------------------------------------------

class LabelBinder : public BinderOf<controls::Label, QLabel> {
  Bound Make(controls::Label& label, QWidget* parent, BindContext&) const override {
    auto* text = new QLabel(parent);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return Placed(text, label);
  }
  void Show(const controls::Label& label, QLabel& text, Property what) const override {
    if (ShowState(label, text, what) || what != Property::Text) return;
    text.setText(Text(label.Caption()));
    // Labels size themselves to their text: a substitute font a little wider than the
    // design's must not cut the text off.
    text.resize(std::max(label.bounds.width, text.sizeHint().width()), label.bounds.height);
  }
};

class EditBinder : public BinderOf<controls::Edit, QLineEdit> {
  Bound Make(controls::Edit& edit, QWidget* parent, BindContext& context) const override {
    auto* line = new QLineEdit(parent);
    if (edit.centered) line->setAlignment(Qt::AlignCenter);
    // Only what the user types replaces the model's bytes; a text the program set (loaded
    // from the file) is never written back from its display form.
    QObject::connect(line, &QLineEdit::textEdited, line, [&edit, &context](const QString& text) {
      context.Input(edit, [&edit, text] { edit.SetText(Bytes(text)); });
    });
    return Placed(line, edit);
  }
  void Show(const controls::Edit& edit, QLineEdit& line, Property what) const override {
    if (ShowState(edit, line, what) || what != Property::Text) return;
    const QString text = Text(edit.Text());
    if (line.text() != text) line.setText(text);
  }
};

class MemoBinder : public BinderOf<controls::Memo, QPlainTextEdit> {
  Bound Make(controls::Memo& memo, QWidget* parent, BindContext&) const override {
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(memo.readOnly);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setFocusPolicy(Qt::ClickFocus);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!memo.font.families.empty()) box->setFont(QtFont(memo.font));
    box->document()->setDocumentMargin(1);
    QStringList lines;
    for (const std::string& line : memo.lines) lines << Text(line);
    box->setPlainText(lines.join(QLatin1Char('\n')));
    return Placed(box, memo);
  }
  void Show(const controls::Memo& memo, QPlainTextEdit& box, Property what) const override {
    ShowState(memo, box, what);
  }
};

class StatusBarBinder : public BinderOf<controls::StatusBar, StatusBarWidget> {
  Bound Make(controls::StatusBar& status, QWidget* parent, BindContext&) const override {
    return Placed(new StatusBarWidget(parent), status);
  }
  void Show(const controls::StatusBar& status, StatusBarWidget& bar, Property what) const override {
    if (ShowState(status, bar, what)) return;
    if (what == Property::Text) bar.SetText(Text(status.PanelText()));
  }
};

// ---- Things to click ------------------------------------------------------------------

class PanelBinder : public BinderOf<controls::Panel, PanelWidget> {
  Bound Make(controls::Panel& panel, QWidget* parent, BindContext& context) const override {
    const int inset = panel.bevel == controls::Panel::Bevel::InnerRaised ? 1 : 0;
    auto* box = new PanelWidget(ControlColor(panel.color), inset, parent);
    ClickGoesTo(panel, box, &PanelWidget::clicked, context);
    return Placed(box, panel);
  }
  void Show(const controls::Panel& panel, PanelWidget& box, Property what) const override {
    ShowState(panel, box, what);
  }
};

class ImageBinder : public BinderOf<controls::Image, ImageWidget> {
  Bound Make(controls::Image& image, QWidget* parent, BindContext& context) const override {
    auto* picture = new ImageWidget(LogoImage(), parent);
    if (image.handCursor) picture->setCursor(Qt::PointingHandCursor);
    ClickGoesTo(image, picture, &ImageWidget::clicked, context);
    return Placed(picture, image);
  }
  void Show(const controls::Image& image, ImageWidget& picture, Property what) const override {
    ShowState(image, picture, what);
  }
};

class SpeedButtonBinder : public BinderOf<controls::SpeedButton, QToolButton> {
  Bound Make(controls::SpeedButton& speed, QWidget* parent, BindContext& context) const override {
    auto* button = new ModelToolButton(parent);
    button->setCheckable(speed.toggle);
    ClickGoesTo(speed, button, &QToolButton::clicked, context);
    return Placed(button, speed);
  }
  void Show(const controls::SpeedButton& speed, QToolButton& button, Property what) const override {
    if (ShowState(speed, button, what)) return;
    if (what == Property::Text) button.setText(Text(speed.Caption()));
    if (what == Property::Down && button.isCheckable()) button.setChecked(speed.Down());
  }
};

class CheckBoxBinder : public BinderOf<controls::CheckBox, QCheckBox> {
  Bound Make(controls::CheckBox& check, QWidget* parent, BindContext& context) const override {
    auto* box = new ModelCheckBox(parent);
    ClickGoesTo(check, box, &QCheckBox::clicked, context);
    return Placed(box, check);
  }
  void Show(const controls::CheckBox& check, QCheckBox& box, Property what) const override {
    if (ShowState(check, box, what)) return;
    if (what == Property::Text) box.setText(Text(check.Caption()));
    if (what == Property::Checked) box.setChecked(check.Checked());
  }
};

class ComboBoxBinder : public BinderOf<controls::ComboBox, QComboBox> {
  Bound Make(controls::ComboBox& combo, QWidget* parent, BindContext& context) const override {
    auto* list = new ListComboBox(parent);
    list->setEditable(false);
    // Its own colour (the system's window colour), like the text boxes.
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, ControlColor(combo.color));
    list->setPalette(palette);
    for (const std::string& item : combo.Items()) list->addItem(Text(item));
    // Every change the user makes (list, keys, wheel); the program's own are blocked.
    QObject::connect(list, &QComboBox::currentIndexChanged, list, [&combo, &context](int index) {
      context.Input(combo, [&combo, index] { combo.SetItemIndex(index); });
    });
    return Placed(list, combo);
  }
  void Show(const controls::ComboBox& combo, QComboBox& list, Property what) const override {
    if (ShowState(combo, list, what)) return;
    if (what == Property::ItemIndex) list.setCurrentIndex(combo.ItemIndex());
  }
};

// The arrows step the spinner, and so do Up and Down in its text box (made before it).
class UpDownBinder : public BinderOf<controls::UpDown, UpDownWidget> {
  Bound Make(controls::UpDown& spinner, QWidget* parent, BindContext& context) const override {
    const auto step = [&spinner, &context](bool up) {
      context.Input(spinner, [&spinner, up] { spinner.Step(up); });
    };
    auto* arrows = new UpDownWidget(parent);
    QObject::connect(arrows, &UpDownWidget::stepped, arrows, step);
    if (spinner.Associate() != nullptr) {
      if (auto* box = qobject_cast<QWidget*>(context.ObjectFor(*spinner.Associate()))) {
        box->installEventFilter(new ArrowKeys(step, box));
      }
    }
    return Placed(arrows, spinner);
  }
  // The box shows the position; its text comes as a change of its own.
  void Show(const controls::UpDown& spinner, UpDownWidget& arrows, Property what) const override {
    ShowState(spinner, arrows, what);
  }
};

}  // namespace

const Binder& BinderFor(controls::Kind kind) {
  using controls::Kind;
  static const FormBinder form;
  static const MenuBinder menu;
  static const MenuItemBinder menuItem;
  static const LabelBinder label;
  static const EditBinder edit;
  static const MemoBinder memo;
  static const PanelBinder panel;
  static const ImageBinder image;
  static const SpeedButtonBinder speedButton;
  static const CheckBoxBinder checkBox;
  static const ComboBoxBinder comboBox;
  static const UpDownBinder upDown;
  static const GroupBoxBinder groupBox;
  static const PageControlBinder pageControl;
  static const TabSheetBinder tabSheet;
  static const StatusBarBinder statusBar;
  static const std::array<const Binder*, 16> all = {
      &form,        &menu,     &menuItem, &label,  &edit,     &memo,        &panel,    &image,
      &speedButton, &checkBox, &comboBox, &upDown, &groupBox, &pageControl, &tabSheet, &statusBar,
  };
  // Indexed by the kind each binds; a kind left without one is a programming error.
  static const std::array<const Binder*, 16> byKind = [] {
    std::array<const Binder*, 16> table{};
    for (const Binder* binder : all)
      table.at(static_cast<std::size_t>(binder->KindBound())) = binder;
    return table;
  }();
  const auto index = static_cast<std::size_t>(kind);
  if (index >= byKind.size() || byKind[index] == nullptr) {
    throw std::logic_error("a control kind without a binder");
  }
  return *byKind[index];
}

}  // namespace ui
