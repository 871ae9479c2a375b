#pragma once
// Thin controls: the state of each window control as the handlers see it.
// Handlers read and write these; the window binds a real widget to each one
// and mirrors changes both ways. Without a window (tests, benchmarks) they
// work alone, so every handler runs headless.
//
// As with the window's own controls, setting a text box's text or a check
// box's value from code runs its Change or Click handler when the value
// really changes; a key-release handler runs only for the user's keys.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pv {

class Control {
 public:
  virtual ~Control() = default;
  std::string Name;
  std::string Tag;
  std::string ToolTipText;

  bool Visible() const { return visible_; }
  void SetVisible(bool v) { if (v != visible_) { visible_ = v; Notify(); } }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e) { if (e != enabled_) { enabled_ = e; Notify(); } }

  // Set by the window: called whenever code changes what the control shows.
  std::function<void()> onViewChange;

 protected:
  void Notify() { if (onViewChange) onViewChange(); }

 private:
  bool visible_ = true;
  bool enabled_ = true;
};

class TextBox : public Control {
 public:
  const std::string& Text() const { return text_; }
  // Runs Change when the text differs from what the box holds.
  void SetText(std::string t) {
    if (t == text_) return;
    text_ = std::move(t);
    Notify();
    if (Change) Change();
  }
  // The design value: sets the text without running any handler.
  void SetDesignText(std::string t) { text_ = std::move(t); Notify(); }

  uint32_t BackColor() const { return back_; }
  void SetBackColor(uint32_t c) { if (c != back_) { back_ = c; Notify(); } }
  uint32_t ForeColor() const { return fore_; }
  void SetForeColor(uint32_t c) { if (c != fore_) { fore_ = c; Notify(); } }

  std::function<void()> Change;
  std::function<void(int keyCode, int shift)> KeyUp;

 private:
  std::string text_;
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

 private:
  std::string caption_;
  uint32_t back_ = 0xF0F0F0;
  uint32_t fore_ = 0;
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

// Option (radio) button.
class OptionButton : public Control {
 public:
  std::string Caption;
  bool Value() const { return value_; }
  void SetValue(bool v) {
    if (v == value_) return;
    value_ = v;
    Notify();
    if (v && Click) Click();
  }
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
  void AddItem(std::string s) { items_.push_back(std::move(s)); Notify(); }
  void RemoveItem(int i) {
    if (i >= 0 && i < static_cast<int>(items_.size())) { items_.erase(items_.begin() + i); Notify(); }
  }
  void Clear() { items_.clear(); listIndex_ = -1; Notify(); }
  int ListCount() const { return static_cast<int>(items_.size()); }
  int ListIndex() const { return listIndex_; }
  void SetListIndex(int i) {
    if (i == listIndex_) return;
    listIndex_ = i;
    Notify();
    if (Click) Click();
  }
  // The edit text of a combo box.
  const std::string& Text() const { return text_; }
  void SetText(std::string t) {
    if (t == text_) return;
    text_ = std::move(t);
    Notify();
    if (Change) Change();
  }
  std::function<void()> Click;
  std::function<void()> Change;

 private:
  std::vector<std::string> items_;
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

// Frames, shapes and lines: only shown or hidden by the handlers.
class Frame : public Control {
 public:
  std::string Caption;
};

}  // namespace pv
