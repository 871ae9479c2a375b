#pragma once
// The splash window on screen: a picture drawn by the program, its name and
// its version, bound to the splash controls (core/splash.h). A click on the
// window or either label, or any key, runs the splash's handlers; the
// window shows and hides as its form control says.
#include <QWidget>

#include "app/bind.h"
#include "core/splash.h"

namespace pv {

class FrmSplash : public QWidget {
 public:
  explicit FrmSplash(SplashScreen& splash, QWidget* parent = nullptr);
  ~FrmSplash() override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  SplashScreen& splash_;
  Binder binder_;
  unsigned zOrder_ = 0;
};

}  // namespace pv
