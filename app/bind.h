#pragma once
// Binding of real widgets to the thin controls of core/controls.h.
//
// Both ways: what the user does in a widget is put into its thin control
// through the control's own setters, so the control's handler runs exactly
// as when code changes it; what code changes in a thin control reaches the
// widget through the control's onViewChange, with the widget's signals
// blocked, so that no change travels back and forth. Text crosses the edge
// as Windows-1252.
//
// A Binder remembers what it bound and detaches from every thin control when
// it is destroyed (or on Unbind), so the controls may outlive the widgets.
#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/readoutpacer.h"
#include "core/controls.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace pv {

class PictureView;

// 24-bit colour as the controls hold it (red in the low byte) <-> QColor.
QColor ToQColor(uint32_t rgb);
uint32_t FromQColor(const QColor& c);

// Key codes as the key handlers know them: letters and digits are their
// upper-case character codes, Enter 13, Backspace 8, Escape 27, the cursor
// keys 37 to 40, F1 to F12 112 to 123, keypad digits 96 to 105. Keys
// without such a code give 0.
int KeyCodeOf(int qtKey, Qt::KeyboardModifiers modifiers);
// The shift state of the key and mouse handlers: Shift 1, Ctrl 2, Alt 4.
int ShiftStateOf(Qt::KeyboardModifiers modifiers);
// Mouse button as the mouse handlers number it: left 1, right 2, middle 4.
int ButtonOf(Qt::MouseButton button);

// Caption text with "&&" standing for one "&", as labels show it.
QString LabelText(const std::string& caption);

class Binder {
 public:
  Binder() = default;
  Binder(const Binder&) = delete;
  Binder& operator=(const Binder&) = delete;
  ~Binder() { Unbind(); }

  // Visibility, enabled state, tool tip, focus requests and (unless told
  // otherwise) the focus events of the widget. The typed binders below do
  // this too.
  void Common(QWidget* w, Control& c, bool focusEvents = true);
  // For a widget placed by hand: keeps it at the control's Left, Top, Width
  // and Height (in the scale of the picture it sits on, else in pixels of
  // its parent; a picture keeps its own size) and raises it when the control
  // asks to come to the front. Call after the typed binder.
  void Placed(QWidget* w, Control& c);

  // Text box: text, colours; Change on every edit, KeyDown/KeyUp on keys,
  // Click and DblClick on the mouse.
  void Bind(QLineEdit* w, TextBox& c);
  // Label: caption, colours, alignment, back style; Click.
  void Bind(QLabel* w, Label& c);
  // Check box: caption and value; SetValue on the user's click.
  void Bind(QCheckBox* w, CheckBox& c);
  void Bind(QRadioButton* w, OptionButton& c);
  void Bind(QPushButton* w, CommandButton& c);
  // Combo box: items, list index and edit text. A choice of an item puts
  // its text into the edit field without Change, then selects it (Click,
  // also when the same item is chosen again); typing runs Change.
  void Bind(QComboBox* w, ListControl& c);
  // List box: items and list index; Click on a choice, DblClick.
  void Bind(QListWidget* w, ListControl& c);
  // Tab control: captions and the current page; SetTab on a page change.
  // A click on the page already shown runs Click with that page as the
  // previous one. Focus events come from the tab strip.
  void Bind(QTabWidget* w, TabControl& c);
  void Bind(QGroupBox* w, Frame& c);
  void Bind(QAction* a, MenuItem& c);
  // The pop-up menu: PopUp opens the menu at the pointer without blocking.
  void Bind(QMenu* m, PopupMenu& c);
  // Picture: repaints on every surface change; visibility, position and
  // border follow the control.
  void Bind(PictureView* w, PictureBox& c);
  // A window: caption and visibility.
  void Bind(QWidget* window, FormWindow& c);

  // What every binder does: the control's changes reach the widget through
  // `sync` (after the common state: visibility, enabled, tool tip), the
  // widget takes the control's state now, and the common events are bound.
  // Gives the binder's life, for the widget's own signal handlers.
  template <class W, class C, class Sync>
  std::weak_ptr<bool> Attach(W* w, C& c, Sync sync, bool focusEvents = true);

  // Detaches from every bound control. Safe to call twice.
  void Unbind();

 private:
  void Track(Control& c) { controls_.push_back(&c); }

  // Shared with every hook and connection; expires on Unbind.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<Control*> controls_;
  std::vector<Picture*> pictures_;
  std::vector<PopupMenu*> menus_;
  // How often code-written texts reach text boxes and labels.
  ReadoutPacer pacer_;
};

// Widgets drawn over a picture: a shape's outline and a line, both in the
// picture's scale, letting the mouse through to the picture.
QWidget* CreateShapeWidget(Binder& b, Shape& c, PictureView* host);
QWidget* CreateLineWidget(Binder& b, Line& c, PictureView* host);

}  // namespace pv
