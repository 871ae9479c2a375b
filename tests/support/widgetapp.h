#pragma once
// The QApplication of a test program that builds stations or windows in
// its own process, made before the first test and destroyed after the
// last. Register it from every file that needs it; it is made once:
//
//   [[maybe_unused]] auto* const kQt = pv::testing::RegisterWidgetApp();
#include <QComboBox>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <gtest/gtest.h>

namespace pv::testing {

::testing::Environment* RegisterWidgetApp();

// Counts the paints of one widget while it lives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) : QObject(w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// A combo box's list as the user works it: opened as its arrow opens it,
// with the focus in the box (true once the list shows), and an item
// clicked in the opened list (true once the list has closed). Each waits
// `ms` at most.
bool OpenComboList(QComboBox* combo, int ms);
bool ClickComboItem(QComboBox* combo, int item, int ms);

}  // namespace pv::testing
