#pragma once
// Thin controls: the state of each window control as the handlers see it.
// Handlers read and write these; the window binds a real widget to each one
// and mirrors changes both ways. Without a window (tests, benchmarks) they
// work alone, so every handler runs headless.
//
// As with the window's own controls, setting a text box's text or a check
// box's value from code runs its Change or Click handler when the value
// really changes; a key-release handler runs only for the user's keys.
// A text box the user is typing into is not rewritten in the program's own
// form of its value (TextBox::Restate) until the typing ends.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/picture.h"

namespace pv {

class Control {
 public:
  virtual ~Control() = default;
  std::string Name;
  // The element number inside a control array; -1 for a single control.
  int Index = -1;
  std::string Tag;
  std::string ToolTipText;

  bool Visible() const { return visible_; }
  void SetVisible(bool v) { if (v != visible_) { visible_ = v; Notify(); } }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e) { if (e != enabled_) { enabled_ = e; Notify(); } }

  // Set by the window: called whenever code changes what the control shows.
  std::function<void()> onViewChange;

  // Position and size inside the container, in the container's scale. The
  // window honours them for the controls that sit on a picture (the station
  // icons, shapes, lines and labels of the map, the synchronisation pictures
  // and their labels); every other control it lays out itself.
  double Left() const { return left_; }
  double Top() const { return top_; }
  double Width() const { return width_; }
  double Height() const { return height_; }
  void Move(double left, double top) { Move(left, top, width_, height_); }
  void Move(double left, double top, double width, double height) {
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Notify();
  }
  // Brings the control in front of its siblings; the window raises the widget
  // whenever the count has moved on.
  void ZOrder() { ++zOrderCount_; Notify(); }
  unsigned ZOrderCount() const { return zOrderCount_; }

  // Input focus. The window runs GotFocus and LostFocus; SetFocus asks the
  // window (through onSetFocus) to move the focus here.
  std::function<void()> GotFocus;
  std::function<void()> LostFocus;
  std::function<void()> onSetFocus;
  void SetFocus() { if (onSetFocus) onSetFocus(); }

 protected:
  void Notify() { if (onViewChange) onViewChange(); }

 private:
  bool visible_ = true;
  bool enabled_ = true;
  double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  unsigned zOrderCount_ = 0;
};

class TextBox : public Control {
 public:
  const std::string& Text() const { return text_; }
  // The program's text for the box. Runs Change when the text differs from
  // what the box holds. It shows at once, also in a box the user is typing
  // into: it is a value given from elsewhere (a drag, a learning, another
  // station shown), and it ends the typing.
  void SetText(std::string t) {
    typing_ = false;
    restated_.reset();
    Put(std::move(t));
  }
  // The program's own form of the value the box stands for: an editor's
  // rewrite of the value it took ("1" as "1.0"), or a read-out of the
  // setting behind the box. A box the user is typing into keeps what was
  // typed, so that no key lands in a text the program put back; the newest
  // such text shows when the typing ends, unless the user typed after it.
  void Restate(std::string t) {
    if (typing_) {
      restated_ = std::move(t);
      return;
    }
    Put(std::move(t));
  }
  // The design value: sets the text without running any handler.
  void SetDesignText(std::string t) { text_ = std::move(t); Notify(); }

  // The user's typing, as the window hands it on. A key went to the box:
  // the user types into it until EndTyping.
  void BeginTyping() { typing_ = true; }
  // The text after the user's edit; runs Change as any new text does.
  void TakeTyped(std::string t) {
    typing_ = true;
    restated_.reset();
    Put(std::move(t));
  }
  // The user left the box: a text restated meanwhile shows now.
  void EndTyping() {
    typing_ = false;
    if (std::optional<std::string> t = std::exchange(restated_, std::nullopt)) Put(std::move(*t));
  }

  uint32_t BackColor() const { return back_; }
  void SetBackColor(uint32_t c) { if (c != back_) { back_ = c; Notify(); } }
  uint32_t ForeColor() const { return fore_; }
  void SetForeColor(uint32_t c) { if (c != fore_) { fore_ = c; Notify(); } }

  std::function<void()> Change;
  std::function<void(int keyCode, int shift)> KeyUp;
  // Runs before the box takes the key.
  std::function<void(int keyCode, int shift)> KeyDown;
  std::function<void()> Click;
  std::function<void()> DblClick;

 private:
  void Put(std::string&& t) {
    if (t == text_) return;
    text_ = std::move(t);
    Notify();
    if (Change) Change();
  }

  std::string text_;
  bool typing_ = false;
  // A text restated while the user typed, to show when the typing ends.
  std::optional<std::string> restated_;
  uint32_t back_ = 0xFFFFFF;
  uint32_t fore_ = 0;
};

class Label : public Control {
 public:
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { if (c != caption_) { caption_ = std::move(c); Notify(); } }
  uint32_t BackColor() const { return back_; }
  void SetBackColor(uint32_t c) { if (c != back_) { back_ = c; Notify(); } }
  uint32_t ForeColor() const { return fore_; }
  void SetForeColor(uint32_t c) { if (c != fore_) { fore_ = c; Notify(); } }

  // 0 left, 1 right, 2 centred.
  int Alignment() const { return alignment_; }
  void SetAlignment(int a) { if (a != alignment_) { alignment_ = a; Notify(); } }
  // 0 transparent, 1 opaque (the back colour is painted).
  int BackStyle() const { return backStyle_; }
  void SetBackStyle(int b) { if (b != backStyle_) { backStyle_ = b; Notify(); } }
  // The window sizes the label to its caption (its left and top edge
  // stay): Width and Height follow the text as the window's font sets it.
  // Without a window they keep what was set.
  bool AutoSize = false;

  std::function<void()> Click;

 private:
  std::string caption_;
  uint32_t back_ = 0xF0F0F0;
  uint32_t fore_ = 0;
  int alignment_ = 0;
  int backStyle_ = 1;
};

// Check box: value 0 clear, 1 checked (2 greyed is never used).
class CheckBox : public Control {
 public:
  std::string Caption;
  int Value() const { return value_; }
  // Runs Click when the value changes, from code or from the user.
  void SetValue(int v) {
    if (v == value_) return;
    value_ = v;
    Notify();
    if (Click) Click();
  }
  void SetDesignValue(int v) { value_ = v; Notify(); }
  uint32_t BackColor() const { return back_; }
  void SetBackColor(uint32_t c) { if (c != back_) { back_ = c; Notify(); } }
  uint32_t ForeColor() const { return fore_; }
  void SetForeColor(uint32_t c) { if (c != fore_) { fore_ = c; Notify(); } }
  std::function<void()> Click;

 private:
  int value_ = 0;
  uint32_t back_ = 0xFFFFFF;
  uint32_t fore_ = 0;
};

// Option (radio) button. Buttons listed in each other's Group are one
// group: selecting one clears the others before its Click runs.
class OptionButton : public Control {
 public:
  std::string Caption;
  std::vector<OptionButton*> Group;
  bool Value() const { return value_; }
  void SetValue(bool v) {
    if (v == value_) return;
    value_ = v;
    Notify();
    if (v) {
      for (OptionButton* other : Group) {
        if (other != this && other->value_) {
          other->value_ = false;
          other->Notify();
        }
      }
    }
    if (v && Click) Click();
  }
  // The design value: sets this button alone, without running any handler.
  void SetDesignValue(bool v) { value_ = v; Notify(); }
  std::function<void()> Click;

 private:
  bool value_ = false;
};

class CommandButton : public Control {
 public:
  std::string Caption;
  std::function<void()> Click;
  void Press() { if (Click) Click(); }
};

// Combo box and list box: a list of texts and a selection.
class ListControl : public Control {
 public:
  const std::vector<std::string>& Items() const { return items_; }
  void AddItem(std::string s) {
    items_.push_back(std::move(s));
    itemData_.push_back(0);
    Notify();
  }
  void RemoveItem(int i) {
    if (i >= 0 && i < static_cast<int>(items_.size())) {
      items_.erase(items_.begin() + i);
      itemData_.erase(itemData_.begin() + i);
      Notify();
    }
  }
  void Clear() { items_.clear(); itemData_.clear(); listIndex_ = -1; Notify(); }
  // A number kept with each item; 0 for an index outside the list.
  int ItemData(int i) const {
    return i >= 0 && i < static_cast<int>(itemData_.size()) ? itemData_[i] : 0;
  }
  void SetItemData(int i, int v) {
    if (i >= 0 && i < static_cast<int>(itemData_.size())) itemData_[i] = v;
  }
  int ListCount() const { return static_cast<int>(items_.size()); }
  int ListIndex() const { return listIndex_; }
  void SetListIndex(int i) {
    if (i == listIndex_) return;
    listIndex_ = i;
    Notify();
    if (Click) Click();
  }
  // Selects an item without running Click: the window shows a choice that
  // was made elsewhere.
  void SetDesignListIndex(int i) {
    if (i == listIndex_) return;
    listIndex_ = i;
    Notify();
  }
  // The edit text of a combo box.
  const std::string& Text() const { return text_; }
  void SetText(std::string t) {
    if (t == text_) return;
    text_ = std::move(t);
    Notify();
    if (Change) Change();
  }
  // The design text, or the text an item choice puts in the edit field:
  // set without running Change.
  void SetDesignText(std::string t) { text_ = std::move(t); Notify(); }
  std::function<void()> Click;
  std::function<void()> Change;
  std::function<void()> DblClick;
  std::function<void(int keyCode, int shift)> KeyDown;

 private:
  std::vector<std::string> items_;
  std::vector<int> itemData_;
  int listIndex_ = -1;
  std::string text_;
};

// Tab control: the current page; changing it runs Click with the page left.
class TabControl : public Control {
 public:
  std::vector<std::string> TabCaptions;
  int Tab() const { return tab_; }
  void SetTab(int t) {
    if (t == tab_) return;
    const int previous = tab_;
    tab_ = t;
    Notify();
    if (Click) Click(previous);
  }
  std::function<void(int previousTab)> Click;

 private:
  int tab_ = 0;
};

// Frames: only shown or hidden by the handlers.
class Frame : public Control {
 public:
  std::string Caption;
};

// A file list box: the files of Path that match Pattern (names joined by
// ";", compared without regard to case). The handlers fill the items.
class FileList : public ListControl {
 public:
  std::string Path;
  std::string Pattern;
};

// A shape drawn over a picture: its outline in the border colour.
class Shape : public Control {
 public:
  enum Kind { kRectangle = 0, kSquare = 1, kOval = 2, kCircle = 3 };
  int ShapeKind = kRectangle;
  uint32_t BorderColor() const { return border_; }
  void SetBorderColor(uint32_t c) { if (c != border_) { border_ = c; Notify(); } }

 private:
  uint32_t border_ = 0;
};

// A line drawn over a picture, end points in the container's scale.
class Line : public Control {
 public:
  double X1() const { return x1_; }
  double Y1() const { return y1_; }
  double X2() const { return x2_; }
  double Y2() const { return y2_; }
  void SetPoints(double x1, double y1, double x2, double y2) {
    if (x1 == x1_ && y1 == y1_ && x2 == x2_ && y2 == y2_) return;
    x1_ = x1;
    y1_ = y1;
    x2_ = x2;
    y2_ = y2;
    Notify();
  }
  uint32_t BorderColor() const { return border_; }
  void SetBorderColor(uint32_t c) { if (c != border_) { border_ = c; Notify(); } }

 private:
  double x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  uint32_t border_ = 0;
};

// An item of a pop-up menu; a check item shows its Checked mark.
class MenuItem : public Control {
 public:
  std::string Caption;
  bool Checked() const { return checked_; }
  void SetChecked(bool c) { if (c != checked_) { checked_ = c; Notify(); } }
  std::function<void()> Click;
  void Press() { if (Click) Click(); }

 private:
  bool checked_ = false;
};

// A picture box: a drawing surface (the Picture it is) plus what the window
// shows of it. Left and Top place it inside its container; its size is the
// surface's pixel size. Drawing raises the surface's change handler, which
// the window takes to repaint.
//
// The mouse, as the window reports it: positions in the picture's own
// scale, button left 1, right 2, middle 4 (0 for a move without one),
// shift Shift 1, Ctrl 2, Alt 4. A press gives MouseDown, a release MouseUp
// and then Click (over the picture); moves give MouseMove. A picture that
// is dragged over another one (a station icon over the map) gives the other
// one DragOver with itself as the source, and no MouseMove, MouseUp or
// Click while the drag lasts.
class PictureBox : public Control, public Picture {
 public:
  PictureBox(int width, int height) : Picture(width, height) {}
  using Control::Index;
  using Picture::Height;
  using Picture::Width;
  void Move(double left, double top) { Control::Move(left, top); }
  // 0 no frame, 1 a fixed single frame.
  int BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(int b) { if (b != borderStyle_) { borderStyle_ = b; Notify(); } }

  std::function<void(int button, int shift, double x, double y)> MouseDown;
  std::function<void(int button, int shift, double x, double y)> MouseUp;
  std::function<void(int button, int shift, double x, double y)> MouseMove;
  std::function<void()> Click;
  std::function<void()> DblClick;
  std::function<void(PictureBox& source, double x, double y)> DragOver;

 private:
  int borderStyle_ = 0;
};

// The main window itself: its caption and, for controls that take the
// window's colours, its back and fore colour.
class FormWindow : public Control {
 public:
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { if (c != caption_) { caption_ = std::move(c); Notify(); } }
  uint32_t BackColor = 0xF0F0F0;
  uint32_t ForeColor = 0;
  // Runs after the window has been repainted.
  std::function<void()> Paint;

 private:
  std::string caption_;
};

// A pop-up menu: PopUp asks the window to open it at the pointer.
class PopupMenu : public Control {
 public:
  std::string Caption;
  std::function<void()> onPopUp;
  void PopUp() { if (onPopUp) onPopUp(); }
};

}  // namespace pv
