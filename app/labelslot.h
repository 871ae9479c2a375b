#pragma once
// The place of a label in a layout, for labels whose captions change while
// the station runs (read-outs such as the pulse count).
//
// A QLabel tells the layout around it, on every new caption, that its size
// may have changed; the window then lays out every control again, which
// costs more than the label's own repaint. The slot holds the label, is laid
// out exactly as the label would be (same sizes, size policy, height for
// width and visibility) and passes a change on to the layout around it only
// when one of those really changed: a caption that keeps the label's size
// repaints the label and lays out nothing.
#include <QSize>
#include <QSizePolicy>
#include <QWidget>

class QLabel;

namespace pv {

class LabelSlot : public QWidget {
 public:
  // Takes the label as its only child, filling the slot.
  explicit LabelSlot(QLabel* label, QWidget* parent = nullptr);

  QLabel* label() const { return label_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool event(QEvent* e) override;

 private:
  // The slot is hidden while its label is hidden on purpose, so that the
  // layout leaves no room (and no spacing) for it, as for a hidden label.
  void FollowVisibility();

  QLabel* label_;
};

}  // namespace pv
