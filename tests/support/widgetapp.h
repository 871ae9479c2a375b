#pragma once
// The QApplication of a test program that builds stations or windows in
// its own process, made before the first test and destroyed after the
// last. Register it from every file that needs it; it is made once:
//
//   [[maybe_unused]] auto* const kQt = pv::testing::RegisterWidgetApp();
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

}  // namespace pv::testing
