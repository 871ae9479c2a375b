#pragma once
// A widget that shows a picture box's surface at one screen pixel per
// surface pixel, and reports the mouse in the picture's own scale.
//
// Drawing on the surface repaints only the area it changed, with the
// window's next repaint however many points were drawn, straight from the
// surface's own pixels.
//
// Events, in the order the handlers expect them: a press gives Down; a
// release gives Up and then Click (any button, when the release is over the
// picture); a second press of a double click gives DblClick instead of Down,
// and its release gives Up only; moves give Move, also without a button.
//
// Each event also runs the picture box's own handler of that kind
// (MouseDown, MouseUp, MouseMove, Click, DblClick, DragOver).
//
// A view can be made draggable over another view (the station icons over the
// map): after a left press, once the pointer has moved past the platform's
// drag distance, every further move reports DragOver on the target, with the
// position in the target's scale and this view as the source; during a drag
// neither Move nor, at the release, Up and Click are reported.
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "core/controls.h"

namespace pv {

enum class MouseKind { Down, Up, Move, Click, DblClick, DragOver };

struct PictureMouseEvent {
  MouseKind kind = MouseKind::Move;
  std::string name;  // the picture the event belongs to
  int index = -1;    // its element number in a control array, else -1
  int button = 0;    // left 1, right 2, middle 4; 0 for Move without a button
  int shift = 0;     // Shift 1, Ctrl 2, Alt 4
  double x = 0;      // position in the picture's scale
  double y = 0;
  // DragOver only: the dragged picture.
  std::string sourceName;
  int sourceIndex = -1;
  PictureBox* source = nullptr;
};

class PictureView : public QWidget {
 public:
  // frame: width of a sunken frame drawn around the surface, in pixels.
  PictureView(PictureBox& picture, int frame = 0, QWidget* parent = nullptr);

  PictureBox& picture() { return picture_; }
  int frame() const { return frame_; }

  // Surface position -> widget pixel and back (the widget includes the frame).
  QPointF toScale(QPointF widgetPos) const;
  QPoint toWidget(double x, double y) const;
  // A length along x or y in the picture's scale, in widget pixels.
  double scaleToPixelsX(double dx) const;
  double scaleToPixelsY(double dy) const;

  void setDragTarget(PictureView* target) { dragTarget_ = target; }

  // The surface changed: the changed area is repainted with the window's
  // next repaint, in this turn of the event loop.
  void surfaceChanged();
  // Asks for the repaint of what the surface changed since the last time.
  void repaintChanged();

  std::function<void(const PictureMouseEvent&)> onMouse;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  PictureMouseEvent makeEvent(MouseKind kind, int button, Qt::KeyboardModifiers mods,
                          QPointF pos) const;
  void report(const PictureMouseEvent& e);
  // What the surface changed since the last look, in widget pixels.
  QRegion TakeChanged();

  PictureBox& picture_;
  int frame_;
  bool repaintPending_ = false;
  PictureView* dragTarget_ = nullptr;
  bool pressedLeft_ = false;
  bool dragging_ = false;
  bool inDoubleClick_ = false;
  QPoint pressPos_;
};

}  // namespace pv
