#pragma once
// The station's main window: builds a widget for every control of
// FormControls, lays them out (the view area on the left with the direction
// display, the map and the history, one shown at a time; the scopes and the
// tab pages on the right) and binds each widget to its control both ways.
//
// The window holds no program logic. The station wires its handlers into the
// controls (Change, Click, KeyUp ...) and into the two callbacks below.
//
// Closing the window runs onClose once; the station decides when its
// shut-down runs (station/startup.h: not before start-up is done).
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/bind.h"
#include "app/pictureview.h"
#include "core/form.h"

class QLabel;
class QMenu;
class QTabWidget;

namespace pv {

class LabelSlot;

class FrmPeltrovan : public QMainWindow {
 public:
  // The controls must outlive the window. Builds and binds at once; the
  // window is not shown (the form control's visibility decides that).
  explicit FrmPeltrovan(FormControls& f, QWidget* parent = nullptr);
  ~FrmPeltrovan() override;

  // Every mouse event of every picture, in the picture's scale.
  std::function<void(const PictureMouseEvent&)> onPictureMouse;
  // The station's request to stop; runs once, as the window closes.
  std::function<void()> onClose;
  // A click on the picture of the about page.
  std::function<void()> onAboutPictureClick;

  FormControls& controls() { return f_; }
  // The widget (or, for menu items, the action; for the pop-up menu, the
  // menu) bound to a control; nullptr for a control of another form.
  QObject* objectFor(const Control& c) const;
  template <class W>
  W* widgetFor(const Control& c) const {
    return dynamic_cast<W*>(objectFor(c));
  }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Build();
  QWidget* BuildViewArea();
  QWidget* BuildRightColumn();
  QWidget* BuildRadarPage();
  QWidget* BuildSetupPage();
  QWidget* BuildCalibPage();
  QWidget* BuildGainPage();
  QWidget* BuildOptionsPage();
  QWidget* BuildAboutPage();
  QWidget* BuildRemotePage();
  QWidget* BuildSyncPage();
  QWidget* BuildInternetPage();
  QWidget* BuildMapPage();
  void BuildMapOverlays(PictureView* map);
  void BuildPopupMenu();

  // Widget factories: create, bind, remember.
  QWidget* Text(TextBox& c);
  // A label placed by hand on `parent` (nullptr: not placed yet).
  QLabel* Caption(Label& c, QWidget* parent);
  // A label for a layout, in its slot: a new caption of the same size lays
  // nothing out again.
  LabelSlot* Caption(Label& c);
  QWidget* Check(CheckBox& c);
  QWidget* Option(OptionButton& c);
  QWidget* Button(CommandButton& c);
  QWidget* Combo(ListControl& c);
  QWidget* List(ListControl& c, QWidget* parent = nullptr);
  PictureView* View(PictureBox& c, int frame, QWidget* parent = nullptr);
  QTabWidget* Tabs(TabControl& c, std::initializer_list<QWidget*> pages);
  void Remember(const Control& c, QObject* o) { objects_[&c] = o; }

  FormControls& f_;
  Binder binder_;
  std::unordered_map<const Control*, QObject*> objects_;
  QMenu* popup_ = nullptr;
  bool closed_ = false;
  bool paintPending_ = false;
  // The window itself was shown, resized or uncovered since its last paint.
  bool ownPaintDue_ = false;
};

}  // namespace pv
