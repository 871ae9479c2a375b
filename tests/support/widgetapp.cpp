/*
 * Gives the test program a single QApplication as a googletest environment, built in SetUp once
 * the Qt environment is prepared and destroyed in TearDown, and works a combo box's popup list as
 * a user would.
 */
#include "support/widgetapp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <memory>

#include "support/qtenv.h"

namespace pv::testing {

namespace {

class WidgetAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    PrepareQtEnvironment();
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps references to argc and argv, so they live as members for as long as app_
  // does.
  int argc_ = 1;
  char name_[8] = "pvtest";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace

::testing::Environment* RegisterWidgetApp() {
  // The function-local static registers the environment once, however many files call this;
  // googletest owns the object.
  static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new WidgetAppEnvironment);
  return env;
}

bool OpenComboList(QComboBox* combo, int ms) {
  combo->setFocus();
  combo->showPopup();
  return WaitUntil([&] { return combo->view()->isVisible(); }, ms);
}

bool ClickComboItem(QComboBox* combo, int item, int ms) {
  QAbstractItemView* view = combo->view();
  // Clicks the centre of the item's rectangle in the list's viewport.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(item, 0)).center());
  return WaitUntil([&] { return !view->isVisible(); }, ms);
}

}  // namespace pv::testing
