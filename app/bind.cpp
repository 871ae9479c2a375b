#include "app/bind.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "app/pictureview.h"
#include "platform/text1252.h"

namespace pv {

namespace {

// Runs a function for the events of one object; lives as its child.
class EventHook : public QObject {
 public:
  EventHook(QObject* target, std::function<void(QEvent*)> fn)
      : QObject(target), fn_(std::move(fn)) {
    target->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    fn_(e);
    return false;  // the widget still handles the event itself
  }

 private:
  std::function<void(QEvent*)> fn_;
};

void SetColors(QWidget* w, QPalette::ColorRole backRole, uint32_t back, QPalette::ColorRole foreRole,
               uint32_t fore) {
  QPalette pal = w->palette();
  const QColor b = ToQColor(back);
  const QColor f = ToQColor(fore);
  if (pal.color(backRole) == b && pal.color(foreRole) == f) return;
  pal.setColor(backRole, b);
  pal.setColor(foreRole, f);
  w->setPalette(pal);
}

QStringList ToQStringList(const std::vector<std::string>& items) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(items.size()));
  for (const auto& s : items) out << ToQString(s);
  return out;
}

// Where a control placed on a picture lands in widget pixels.
QRect PlacedRect(QWidget* w, const Control& c) {
  if (auto* host = dynamic_cast<PictureView*>(w->parentWidget())) {
    const QPoint tl = host->toWidget(c.Left(), c.Top());
    const int wd = static_cast<int>(std::lround(std::abs(host->scaleToPixelsX(c.Width()))));
    const int ht = static_cast<int>(std::lround(std::abs(host->scaleToPixelsY(c.Height()))));
    return {tl, QSize(wd, ht)};
  }
  auto px = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1.0e6, 1.0e6))); };
  return {px(c.Left()), px(c.Top()), px(c.Width()), px(c.Height())};
}

}  // namespace

QColor ToQColor(uint32_t rgb) {
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

uint32_t FromQColor(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}

int KeyCodeOf(int qtKey, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers & Qt::KeypadModifier;
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey;  // Qt uses the same codes
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return keypad ? 96 + (qtKey - Qt::Key_0) : qtKey;
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_CapsLock: return 20;
    // Shifted digits of a US keyboard report the digit's key.
    case Qt::Key_ParenRight: return 48;
    case Qt::Key_Exclam: return 49;
    case Qt::Key_At: return 50;
    case Qt::Key_NumberSign: return 51;
    case Qt::Key_Dollar: return 52;
    case Qt::Key_Percent: return 53;
    case Qt::Key_AsciiCircum: return 54;
    case Qt::Key_Ampersand: return 55;
    case Qt::Key_ParenLeft: return 57;
    case Qt::Key_Asterisk: return keypad ? 106 : 56;
    case Qt::Key_Plus: return keypad ? 107 : 187;
    case Qt::Key_Minus: return keypad ? 109 : 189;
    case Qt::Key_Period: return keypad ? 110 : 190;
    case Qt::Key_Slash: return keypad ? 111 : 191;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: return 187;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 188;
    case Qt::Key_Underscore: return 189;
    case Qt::Key_Greater: return 190;
    case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 222;
    default: return 0;
  }
}

int ShiftStateOf(Qt::KeyboardModifiers modifiers) {
  int s = 0;
  if (modifiers & Qt::ShiftModifier) s |= 1;
  if (modifiers & Qt::ControlModifier) s |= 2;
  if (modifiers & Qt::AltModifier) s |= 4;
  return s;
}

int ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

QString LabelText(const std::string& caption) {
  std::string out;
  out.reserve(caption.size());
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      // "&&" is one "&"; a single "&" only marks the next letter.
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return ToQString(out);
}

// ---- common ------------------------------------------------------------------

namespace {

void SyncVisible(QWidget* w, bool visible) {
  // Without a parent the widget would become a window of its own; it gets
  // its state when it is put in place (see the parent hook in Common).
  if (!w->parentWidget()) return;
  // Hidden on purpose, so that a layout taking the widget leaves it hidden.
  const bool hiddenOnPurpose = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
  if (visible ? w->isHidden() : !hiddenOnPurpose) w->setVisible(visible);
}

void SyncCommon(QWidget* w, const Control& c) {
  if (w->isEnabled() != c.Enabled()) w->setEnabled(c.Enabled());
  const QString tip = ToQString(c.ToolTipText);
  if (w->toolTip() != tip) w->setToolTip(tip);
  SyncVisible(w, c.Visible());
}

// Keeps a placed widget where its control says and raises it on request.
struct Placement {
  unsigned zOrder = 0;
  void Sync(QWidget* w, const Control& c) {
    const QRect r = PlacedRect(w, c);
    if (dynamic_cast<PictureView*>(w)) {
      if (w->pos() != r.topLeft()) w->move(r.topLeft());  // a picture keeps its own size
    } else if (w->geometry() != r) {
      w->setGeometry(r);  // a control of no size shows nothing
    }
    if (c.ZOrderCount() != zOrder) {
      zOrder = c.ZOrderCount();
      w->raise();
    }
  }
};

}  // namespace

void Binder::Common(QWidget* w, Control& c, bool focusEvents) {
  Track(c);
  QPointer<QWidget> pw(w);
  std::weak_ptr<bool> alive = alive_;
  c.onSetFocus = [pw] {
    if (pw) pw->setFocus(Qt::OtherFocusReason);
  };
  new EventHook(w, [alive, pw, focusEvents, &c](QEvent* e) {
    if (alive.expired()) return;
    if (e->type() == QEvent::ParentChange && pw) SyncVisible(pw, c.Visible());
    if (!focusEvents) return;
    if (e->type() == QEvent::FocusIn && c.GotFocus) c.GotFocus();
    if (e->type() == QEvent::FocusOut && c.LostFocus) c.LostFocus();
  });
  if (!c.onViewChange) {
    c.onViewChange = [pw, &c] {
      if (pw) SyncCommon(pw, c);
    };
  }
  SyncCommon(w, c);
}

void Binder::Placed(QWidget* w, Control& c) {
  QPointer<QWidget> pw(w);
  auto place = std::make_shared<Placement>();
  place->zOrder = c.ZOrderCount();
  std::function<void()> inner = std::move(c.onViewChange);
  c.onViewChange = [pw, &c, place, inner] {
    if (inner) inner();
    if (pw) place->Sync(pw, c);
  };
  place->Sync(w, c);
}

template <class W, class C, class Sync>
std::weak_ptr<bool> Binder::Attach(W* w, C& c, Sync sync, bool focusEvents) {
  QPointer<W> pw(w);
  c.onViewChange = [pw, &c, sync] {
    if (!pw) return;
    SyncCommon(pw, c);
    sync(pw.data(), c);
  };
  Common(w, c, focusEvents);
  c.onViewChange();
  return alive_;
}

// ---- text box ---------------------------------------------------------------

namespace {

void ShowText(QLineEdit* w, const TextBox& c) {
  const QString t = ToQString(c.Text());
  if (w->text() == t) return;
  const QSignalBlocker block(w);
  const int cursor = w->cursorPosition();
  w->setText(t);
  w->setCursorPosition(std::min(cursor, static_cast<int>(t.size())));
}

}  // namespace

void Binder::Bind(QLineEdit* w, TextBox& c) {
  const std::weak_ptr<bool> alive = Attach(w, c, [this](QLineEdit* pw, const TextBox& c) {
    // A new text lays the box's text out again; a box out of sight (on a
    // page not shown) does that when it shows, with the text it has then.
    // A box rewritten faster than anyone reads takes its newest text at
    // the pacer's rhythm.
    if (pw->isVisible() && pw->text() != ToQString(c.Text())) {
      pacer_.Show(pw, [box = QPointer<QLineEdit>(pw), &c] {
        if (box && box->isVisible()) ShowText(box, c);
      });
    }
    SetColors(pw, QPalette::Base, c.BackColor(), QPalette::Text, c.ForeColor());
  });
  // What the user types is the box's text until the user leaves the box:
  // the program's own form of its value waits until then (TextBox::Restate).
  QObject::connect(w, &QLineEdit::textEdited, w, [alive, &c](const QString& t) {
    if (!alive.expired()) c.TakeTyped(FromQString(t));
  });
  new EventHook(w, [alive, w, &c](QEvent* e) {
    if (alive.expired()) return;
    switch (e->type()) {
      case QEvent::Show:
        ShowText(w, c);
        break;
      case QEvent::KeyPress: {
        c.BeginTyping();
        auto* k = static_cast<QKeyEvent*>(e);
        if (c.KeyDown) c.KeyDown(KeyCodeOf(k->key(), k->modifiers()), ShiftStateOf(k->modifiers()));
        break;
      }
      case QEvent::FocusOut: {
        // A menu over the box or another window in front: the user comes
        // back to the box and types on.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason) c.EndTyping();
        break;
      }
      case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        if (!k->isAutoRepeat() && c.KeyUp)
          c.KeyUp(KeyCodeOf(k->key(), k->modifiers()), ShiftStateOf(k->modifiers()));
        break;
      }
      case QEvent::MouseButtonRelease:
        if (c.Click) c.Click();
        break;
      case QEvent::MouseButtonDblClick:
        if (c.DblClick) c.DblClick();
        break;
      default: break;
    }
  });
}

// ---- label ------------------------------------------------------------------

namespace {

// A label that sizes itself takes the size of its text in its own font: in
// the scale of the picture it sits on, else in pixels. Its control learns
// the size at once, so that code placing it by its width sees the text's.
void FitToCaption(QLabel* w, Label& c) {
  const QSize px = w->sizeHint();
  double width = px.width();
  double height = px.height();
  if (auto* host = dynamic_cast<PictureView*>(w->parentWidget())) {
    width /= std::abs(host->scaleToPixelsX(1.0));
    height /= std::abs(host->scaleToPixelsY(1.0));
  }
  c.Move(c.Left(), c.Top(), width, height);
}

}  // namespace

void Binder::Bind(QLabel* w, Label& c) {
  const std::weak_ptr<bool> alive = Attach(w, c, [this](QLabel* pw, Label& c) {
    const QString t = LabelText(c.Caption());
    if (pw->text() != t) {
      // A label that sizes itself tells its control its new size at once;
      // any other takes its newest caption at the pacer's rhythm.
      if (c.AutoSize) {
        pw->setText(t);
      } else {
        pacer_.Show(pw, [label = QPointer<QLabel>(pw), &c] {
          const QString now = LabelText(c.Caption());
          if (label && label->text() != now) label->setText(now);
        });
      }
    }
    pw->setAutoFillBackground(c.BackStyle() == 1);
    SetColors(pw, QPalette::Window, c.BackColor(), QPalette::WindowText, c.ForeColor());
    const Qt::Alignment a = c.Alignment() == 1   ? Qt::AlignRight
                            : c.Alignment() == 2 ? Qt::AlignHCenter
                                                 : Qt::AlignLeft;
    if (pw->alignment() != (a | Qt::AlignVCenter)) pw->setAlignment(a | Qt::AlignVCenter);
    if (c.AutoSize) FitToCaption(pw, c);
  });
  new EventHook(w, [alive, &c](QEvent* e) {
    if (!alive.expired() && e->type() == QEvent::MouseButtonRelease && c.Click) c.Click();
  });
}

// ---- check box and option button ------------------------------------------------

void Binder::Bind(QCheckBox* w, CheckBox& c) {
  const std::weak_ptr<bool> alive = Attach(w, c, [](QCheckBox* pw, const CheckBox& c) {
    const QString t = ToQString(c.Caption);
    if (pw->text() != t) pw->setText(t);
    SetColors(pw, QPalette::Window, c.BackColor(), QPalette::WindowText, c.ForeColor());
    const bool checked = c.Value() != 0;
    if (pw->isChecked() != checked) {
      const QSignalBlocker block(pw);
      pw->setChecked(checked);
    }
  });
  QObject::connect(w, &QCheckBox::clicked, w, [alive, &c](bool checked) {
    if (!alive.expired()) c.SetValue(checked ? 1 : 0);
  });
}

void Binder::Bind(QRadioButton* w, OptionButton& c) {
  const std::weak_ptr<bool> alive = Attach(w, c, [](QRadioButton* pw, const OptionButton& c) {
    const QString t = ToQString(c.Caption);
    if (pw->text() != t) pw->setText(t);
    if (pw->isChecked() != c.Value()) {
      const QSignalBlocker block(pw);
      // An exclusive button refuses to clear itself; the group is kept by
      // the controls, so clear it outside the exclusivity.
      const bool exclusive = pw->autoExclusive();
      if (!c.Value()) pw->setAutoExclusive(false);
      pw->setChecked(c.Value());
      pw->setAutoExclusive(exclusive);
    }
  });
  QObject::connect(w, &QRadioButton::clicked, w, [alive, &c] {
    if (!alive.expired()) c.SetValue(true);
  });
}

void Binder::Bind(QPushButton* w, CommandButton& c) {
  const std::weak_ptr<bool> alive = Attach(w, c, [](QPushButton* pw, const CommandButton& c) {
    const QString t = ToQString(c.Caption);
    if (pw->text() != t) pw->setText(t);
  });
  QObject::connect(w, &QPushButton::clicked, w, [alive, &c] {
    if (!alive.expired()) c.Press();
  });
}

// ---- lists ---------------------------------------------------------------------

namespace {

// Refills a combo or list widget only when its items differ from the
// control's, so that an unchanged list keeps its scroll position.
template <class W, class TextAt>
void SyncItems(W* w, const ListControl& c, TextAt textAt) {
  const QStringList items = ToQStringList(c.Items());
  bool same = w->count() == items.size();
  for (int i = 0; same && i < w->count(); ++i) same = textAt(i) == items[i];
  if (!same) {
    w->clear();
    w->addItems(items);
  }
}

// Key presses in a combo or list reach the control's KeyDown handler.
void HookListKeyDown(QWidget* w, const std::weak_ptr<bool>& alive, ListControl& c) {
  new EventHook(w, [alive, &c](QEvent* e) {
    if (!alive.expired() && e->type() == QEvent::KeyPress && c.KeyDown) {
      auto* k = static_cast<QKeyEvent*>(e);
      c.KeyDown(KeyCodeOf(k->key(), k->modifiers()), ShiftStateOf(k->modifiers()));
    }
  });
}

}  // namespace


void Binder::Bind(QComboBox* w, ListControl& c) {
  // An editable combo box chooses the item that its text names when the
  // text loses the focus (opening the list takes it too) or takes Return,
  // and reports that as an activation. After a refill (no item chosen, the
  // name still in the text) a mere focus change so chose the shown item
  // again. Only an item chosen in the list, or by the arrow keys or the
  // wheel, is the user's choice: the end of editing is marked around the
  // combo box's own handler of it, which setLineEdit connects between the
  // two marks.
  auto finishing = std::make_shared<bool>(false);
  auto* edit = new QLineEdit(w);
  QObject::connect(edit, &QLineEdit::editingFinished, w, [finishing] { *finishing = true; });
  w->setLineEdit(edit);
  QObject::connect(edit, &QLineEdit::editingFinished, w, [finishing] { *finishing = false; });
  w->setInsertPolicy(QComboBox::NoInsert);
  const std::weak_ptr<bool> alive = Attach(w, c, [](QComboBox* pw, const ListControl& c) {
    const QSignalBlocker block(pw);
    const QSignalBlocker blockEdit(pw->lineEdit());
    SyncItems(pw, c, [&](int i) { return pw->itemText(i); });
    if (pw->currentIndex() != c.ListIndex()) pw->setCurrentIndex(c.ListIndex());
    const QString t = ToQString(c.Text());
    if (pw->currentText() != t) pw->setEditText(t);
  });
  QObject::connect(w, &QComboBox::activated, w, [alive, finishing, &c](int i) {
    if (alive.expired() || *finishing || i < 0 || i >= c.ListCount()) return;
    c.SetDesignText(c.Items()[static_cast<std::size_t>(i)]);
    if (i == c.ListIndex()) {
      if (c.Click) c.Click();
    } else {
      c.SetListIndex(i);
    }
  });
  QObject::connect(w->lineEdit(), &QLineEdit::textEdited, w, [alive, &c](const QString& t) {
    if (!alive.expired()) c.SetText(FromQString(t));
  });
  HookListKeyDown(w, alive, c);
}

void Binder::Bind(QListWidget* w, ListControl& c) {
  const std::weak_ptr<bool> alive = Attach(w, c, [](QListWidget* pw, const ListControl& c) {
    const QSignalBlocker block(pw);
    SyncItems(pw, c, [&](int i) { return pw->item(i)->text(); });
    if (pw->currentRow() != c.ListIndex()) pw->setCurrentRow(c.ListIndex());
  });
  QObject::connect(w, &QListWidget::currentRowChanged, w, [alive, &c](int row) {
    if (!alive.expired()) c.SetListIndex(row);
  });
  QObject::connect(w, &QListWidget::itemDoubleClicked, w, [alive, &c] {
    if (!alive.expired() && c.DblClick) c.DblClick();
  });
  HookListKeyDown(w, alive, c);
}

// ---- tabs, frames, menus ------------------------------------------------------------

void Binder::Bind(QTabWidget* w, TabControl& c) {
  QPointer<QTabWidget> pw(w);
  const std::weak_ptr<bool> alive = Attach(w, c, [](QTabWidget* pw, const TabControl& c) {
    const QSignalBlocker block(pw);
    for (int i = 0; i < pw->count() && i < static_cast<int>(c.TabCaptions.size()); ++i) {
      const QString t = ToQString(c.TabCaptions[static_cast<std::size_t>(i)]);
      if (pw->tabText(i) != t) pw->setTabText(i, t);
    }
    if (pw->currentIndex() != c.Tab() && c.Tab() >= 0 && c.Tab() < pw->count())
      pw->setCurrentIndex(c.Tab());
  }, false);
  QObject::connect(w, &QTabWidget::currentChanged, w, [alive, &c](int i) {
    if (!alive.expired() && i >= 0) c.SetTab(i);
  });
  // A click on the page already shown changes nothing, yet its handler runs.
  QObject::connect(w, &QTabWidget::tabBarClicked, w, [alive, pw, &c](int i) {
    if (!alive.expired() && pw && i >= 0 && i == pw->currentIndex() && i == c.Tab() && c.Click)
      c.Click(c.Tab());
  });
  // The strip takes the focus when clicked; its focus events are the tab
  // control's own.
  w->tabBar()->setFocusPolicy(Qt::StrongFocus);
  new EventHook(w->tabBar(), [alive, &c](QEvent* e) {
    if (alive.expired()) return;
    if (e->type() == QEvent::FocusIn && c.GotFocus) c.GotFocus();
    if (e->type() == QEvent::FocusOut && c.LostFocus) c.LostFocus();
  });
}

void Binder::Bind(QGroupBox* w, Frame& c) {
  Attach(w, c, [](QGroupBox* pw, const Frame& c) {
    const QString t = ToQString(c.Caption);
    if (pw->title() != t) pw->setTitle(t);
  });
}

void Binder::Bind(QAction* a, MenuItem& c) {
  Track(c);
  QPointer<QAction> pa(a);
  c.onViewChange = [pa, &c] {
    if (!pa) return;
    const QSignalBlocker block(pa);
    const QString t = ToQString(c.Caption);
    if (pa->text() != t) pa->setText(t);
    if (pa->isVisible() != c.Visible()) pa->setVisible(c.Visible());
    if (pa->isEnabled() != c.Enabled()) pa->setEnabled(c.Enabled());
    if (pa->isChecked() != c.Checked()) pa->setChecked(c.Checked());
  };
  c.onViewChange();
  std::weak_ptr<bool> alive = alive_;
  QObject::connect(a, &QAction::triggered, a, [alive, pa, &c] {
    if (alive.expired()) return;
    // The check mark is the handler's to change; undo the action's own toggle.
    if (pa && pa->isChecked() != c.Checked()) {
      const QSignalBlocker block(pa);
      pa->setChecked(c.Checked());
    }
    c.Press();
  });
}

void Binder::Bind(QMenu* m, PopupMenu& c) {
  Track(c);
  menus_.push_back(&c);
  QPointer<QMenu> pm(m);
  c.onPopUp = [pm] {
    if (pm) pm->popup(QCursor::pos());
  };
}

// ---- pictures and the window --------------------------------------------------------

void Binder::Bind(PictureView* w, PictureBox& c) {
  pictures_.push_back(&c);
  QPointer<PictureView> pw(w);
  c.SetChangeHandler([pw] {
    if (pw) pw->surfaceChanged();
  });
  Attach(w, c, [](PictureView* pw, const PictureBox&) { pw->update(); });  // the border may have changed
}

void Binder::Bind(QWidget* window, FormWindow& c) {
  Track(c);
  QPointer<QWidget> pw(window);
  c.onViewChange = [pw, &c] {
    if (!pw) return;
    const QString t = ToQString(c.Caption());
    if (pw->windowTitle() != t) pw->setWindowTitle(t);
    if (pw->isVisible() != c.Visible()) pw->setVisible(c.Visible());
  };
  c.onViewChange();
}

void Binder::Unbind() {
  pacer_.Drop();
  for (Control* c : controls_) {
    c->onViewChange = nullptr;
    c->onSetFocus = nullptr;
  }
  // Without its widget nobody types into a box any more.
  for (Control* c : controls_) {
    if (auto* box = dynamic_cast<TextBox*>(c)) box->EndTyping();
  }
  for (Picture* p : pictures_) p->SetChangeHandler(nullptr);
  for (PopupMenu* m : menus_) m->onPopUp = nullptr;
  controls_.clear();
  pictures_.clear();
  menus_.clear();
  // Hooks and signal connections that outlive this point do nothing.
  alive_ = std::make_shared<bool>(true);
}

// ---- shapes and lines over a picture ---------------------------------------------------------

namespace {

class ShapeWidget : public QWidget {
 public:
  ShapeWidget(Shape& c, QWidget* parent) : QWidget(parent), c_(c) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(ToQColor(c_.BorderColor()));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel wider and higher than
    // its QRect, so the outline is given one pixel less to stay inside.
    QRect r = rect().adjusted(0, 0, -1, -1);
    if (c_.ShapeKind == Shape::kSquare || c_.ShapeKind == Shape::kCircle) {
      // Centred from the widget's own size: QRect::center() of the reduced
      // rectangle rounds down, which put the square a pixel up and left,
      // outside the widget, where only two of its sides showed.
      const int side = std::min(width(), height());
      r = QRect((width() - side) / 2, (height() - side) / 2, side - 1, side - 1);
    }
    if (c_.ShapeKind == Shape::kOval || c_.ShapeKind == Shape::kCircle)
      p.drawEllipse(r);
    else
      p.drawRect(r);
  }

 private:
  Shape& c_;
};

class LineWidget : public QWidget {
 public:
  LineWidget(Line& c, PictureView* host) : QWidget(host), c_(c), host_(host) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(host->rect());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QPoint from = host_->toWidget(c_.X1(), c_.Y1());
    const QPoint to = host_->toWidget(c_.X2(), c_.Y2());
    if (from == to) return;  // a line not placed yet
    QPainter p(this);
    p.setPen(ToQColor(c_.BorderColor()));
    p.drawLine(from, to);
  }

 private:
  Line& c_;
  PictureView* host_;
};

}  // namespace

QWidget* CreateShapeWidget(Binder& b, Shape& c, PictureView* host) {
  auto* w = new ShapeWidget(c, host);
  b.Attach(w, c, [](QWidget* pw, const Shape&) { pw->update(); });
  b.Placed(w, c);
  return w;
}

QWidget* CreateLineWidget(Binder& b, Line& c, PictureView* host) {
  auto* w = new LineWidget(c, host);
  b.Attach(w, c, [](QWidget* pw, const Line&) { pw->update(); });
  return w;
}

}  // namespace pv
