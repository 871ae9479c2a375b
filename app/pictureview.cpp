#include "app/pictureview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QShowEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/bind.h"

namespace pv {

PictureView::PictureView(PictureBox& picture, int frame, QWidget* parent)
    : QWidget(parent), picture_(picture), frame_(frame) {
  setFixedSize(picture.Width() + 2 * frame, picture.Height() + 2 * frame);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QPointF PictureView::toScale(QPointF widgetPos) const {
  const double px = std::floor(widgetPos.x()) - frame_;
  const double py = std::floor(widgetPos.y()) - frame_;
  return {picture_.ScaleLeft() + px * picture_.ScaleWidth() / picture_.Width(),
          picture_.ScaleTop() + py * picture_.ScaleHeight() / picture_.Height()};
}

QPoint PictureView::toWidget(double x, double y) const {
  const double px = (x - picture_.ScaleLeft()) * picture_.Width() / picture_.ScaleWidth();
  const double py = (y - picture_.ScaleTop()) * picture_.Height() / picture_.ScaleHeight();
  // Positions far off the surface are kept within what a widget can take.
  auto clampPixel = [](double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, -1.0e6, 1.0e6)));
  };
  return {clampPixel(px) + frame_, clampPixel(py) + frame_};
}

double PictureView::scaleToPixelsX(double dx) const {
  return dx * picture_.Width() / picture_.ScaleWidth();
}

double PictureView::scaleToPixelsY(double dy) const {
  return dy * picture_.Height() / picture_.ScaleHeight();
}

namespace {

// Collects the views of one window whose surfaces changed in this turn of the
// event loop and adds what they changed since their first change to the
// window's repaint, just before the window repaints (its update request).
// The first change of a turn asks for that repaint, so a drawing call costs
// no event of its own.
class RepaintGatherer final : public QObject {
 public:
  static constexpr const char* kName = "pvRepaintGatherer";

  static RepaintGatherer& Of(QWidget* window) {
    auto* found = window->findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
    if (found) return *static_cast<RepaintGatherer*>(found);
    return *new RepaintGatherer(window);
  }

  void Add(PictureView* view) { views_.push_back(view); }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::UpdateRequest) {
      // A view may draw (and so join) while an earlier one repaints.
      std::vector<QPointer<PictureView>> views;
      views.swap(views_);
      for (const QPointer<PictureView>& v : views)
        if (v) v->repaintChanged();
    }
    return false;
  }

 private:
  explicit RepaintGatherer(QWidget* window) : QObject(window) {
    setObjectName(QString::fromLatin1(kName));
    window->installEventFilter(this);
  }

  std::vector<QPointer<PictureView>> views_;
};

}  // namespace

void PictureView::surfaceChanged() {
  // A hidden view is painted whole when it shows again: nothing to ask for
  // meanwhile.
  if (repaintPending_ || !isVisible()) return;
  const QRegion changed = TakeChanged();
  if (changed.isEmpty()) return;
  // The window repaints later in this turn; what the surface changes until
  // then is added to that repaint.
  repaintPending_ = true;
  RepaintGatherer::Of(window()).Add(this);
  update(changed);
}

QRegion PictureView::TakeChanged() {
  QRegion changed;
  for (const Picture::PixelRect& r : picture_.TakeChangedAreas())
    changed += QRect(r.x + frame_, r.y + frame_, r.width, r.height);
  return changed;
}

void PictureView::repaintChanged() {
  repaintPending_ = false;
  // A hidden view is painted whole when it shows again.
  if (!isVisible()) return;
  const QRegion changed = TakeChanged();
  if (!changed.isEmpty()) update(changed);
}

void PictureView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Showing paints the whole view, with what changed while it was hidden.
  if (!e->spontaneous()) (void)picture_.TakeChangedAreas();
}

void PictureView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QRect area = e->rect();
  const QRect surface(frame_, frame_, picture_.Width(), picture_.Height());
  if (frame_ > 0 && !surface.contains(area)) {
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
  }
  // Each changed rectangle on its own: the rectangle around scattered
  // changes would copy much that did not change.
  const QImage shown = picture_.ShownImage();
  for (const QRect& r : e->region()) {
    const QRect part = r & surface;
    if (!part.isEmpty()) p.drawImage(part, shown, part.translated(-frame_, -frame_));
  }
  if (picture_.BorderStyle() == 1) {
    p.setPen(Qt::black);
    p.drawRect(frame_, frame_, picture_.Width() - 1, picture_.Height() - 1);
  }
}

PictureMouseEvent PictureView::makeEvent(MouseKind kind, int button, Qt::KeyboardModifiers mods,
                                     QPointF pos) const {
  PictureMouseEvent e;
  e.kind = kind;
  e.name = picture_.Name;
  e.index = picture_.Index;
  e.button = button;
  e.shift = ShiftStateOf(mods);
  const QPointF s = toScale(pos);
  e.x = s.x();
  e.y = s.y();
  return e;
}

void PictureView::report(const PictureMouseEvent& e) {
  if (onMouse) onMouse(e);
  PictureBox& p = picture_;
  switch (e.kind) {
    case MouseKind::Down:
      if (p.MouseDown) p.MouseDown(e.button, e.shift, e.x, e.y);
      break;
    case MouseKind::Up:
      if (p.MouseUp) p.MouseUp(e.button, e.shift, e.x, e.y);
      break;
    case MouseKind::Move:
      if (p.MouseMove) p.MouseMove(e.button, e.shift, e.x, e.y);
      break;
    case MouseKind::Click:
      if (p.Click) p.Click();
      break;
    case MouseKind::DblClick:
      if (p.DblClick) p.DblClick();
      break;
    case MouseKind::DragOver:
      if (p.DragOver && e.source) p.DragOver(*e.source, e.x, e.y);
      break;
  }
}

void PictureView::mousePressEvent(QMouseEvent* e) {
  inDoubleClick_ = false;
  if (e->button() == Qt::LeftButton) {
    pressedLeft_ = true;
    dragging_ = false;
    pressPos_ = e->position().toPoint();
  }
  report(makeEvent(MouseKind::Down, ButtonOf(e->button()), e->modifiers(), e->position()));
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* e) {
  inDoubleClick_ = true;
  if (e->button() == Qt::LeftButton) {
    pressedLeft_ = true;
    dragging_ = false;
    pressPos_ = e->position().toPoint();
  }
  report(makeEvent(MouseKind::DblClick, ButtonOf(e->button()), e->modifiers(), e->position()));
}

void PictureView::mouseReleaseEvent(QMouseEvent* e) {
  const bool wasDrag = dragging_ && e->button() == Qt::LeftButton;
  if (e->button() == Qt::LeftButton) {
    pressedLeft_ = false;
    dragging_ = false;
  }
  if (wasDrag) return;
  const int button = ButtonOf(e->button());
  report(makeEvent(MouseKind::Up, button, e->modifiers(), e->position()));
  if (!inDoubleClick_ && rect().contains(e->position().toPoint()))
    report(makeEvent(MouseKind::Click, button, e->modifiers(), e->position()));
  inDoubleClick_ = false;
}

void PictureView::mouseMoveEvent(QMouseEvent* e) {
  if (dragTarget_ && pressedLeft_ && !dragging_ &&
      (e->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance())
    dragging_ = true;
  if (dragging_) {
    const QPointF onTarget = dragTarget_->mapFromGlobal(e->globalPosition());
    PictureMouseEvent d = dragTarget_->makeEvent(MouseKind::DragOver, 1, e->modifiers(), onTarget);
    d.sourceName = picture_.Name;
    d.sourceIndex = picture_.Index;
    d.source = &picture_;
    dragTarget_->report(d);
    return;
  }
  int button = 0;
  if (e->buttons() & Qt::LeftButton) button |= 1;
  if (e->buttons() & Qt::RightButton) button |= 2;
  if (e->buttons() & Qt::MiddleButton) button |= 4;
  report(makeEvent(MouseKind::Move, button, e->modifiers(), e->position()));
}

}  // namespace pv
