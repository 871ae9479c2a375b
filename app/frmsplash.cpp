/*
 * Builds the splash window: a picture drawn in code above two labels bound to the splash controls.
 * The constructor installs an onViewChange callback through which the form control drives the
 * window's visibility and stacking, and the destructor removes it. Showing the window sizes it,
 * centres it on the primary screen and takes focus so that keys reach it. Mouse presses and key
 * presses go to the splash's handlers.
 */
#include "app/frmsplash.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace pv {

namespace {

// Size of the drawn picture in pixels; the cloud, ground and bolt coordinates below are laid out
// for 360 by 160.
constexpr int kPictureWidth = 360;
constexpr int kPictureHeight = 160;

// A night sky with a lightning bolt between cloud and ground.
QPixmap SplashPicture() {
  QPixmap pix(kPictureWidth, kPictureHeight);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kPictureHeight);
  sky.setColorAt(0, QColor(10, 12, 40));
  sky.setColorAt(1, QColor(40, 48, 90));
  p.fillRect(pix.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 74, 96));
  // The cloud ellipses start above the top edge, so only their lower parts show.
  for (const QRect& r : {QRect(-20, -30, 200, 70), QRect(120, -40, 180, 80), QRect(250, -25, 150, 60)})
    p.drawEllipse(r);
  p.setBrush(QColor(20, 40, 20));
  // The ground is an 18 px strip at the bottom (from y = 142); the bolt's lowest point below ends
  // on its top edge.
  p.drawRect(0, kPictureHeight - 18, kPictureWidth, 18);
  QPainterPath bolt;
  bolt.moveTo(190, 25);
  bolt.lineTo(165, 80);
  bolt.lineTo(185, 80);
  bolt.lineTo(155, kPictureHeight - 18);
  bolt.lineTo(205, 70);
  bolt.lineTo(183, 70);
  bolt.lineTo(210, 25);
  // Joins the last point back to (190, 25) so the bolt fills as one closed shape.
  bolt.closeSubpath();
  p.setBrush(QColor(255, 245, 170));
  p.setPen(QPen(QColor(255, 255, 255), 1));
  p.drawPath(bolt);
  return pix;
}

}  // namespace

FrmSplash::FrmSplash(SplashScreen& splash, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), splash_(splash) {
  SplashControls& c = splash_.controls;
  setObjectName("frmSplash");
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  auto* picture = new QLabel;
  picture->setPixmap(SplashPicture());
  layout->addWidget(picture);
  auto* name = new QLabel;
  name->setObjectName("lblProductName");
  QFont big = name->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  name->setFont(big);
  binder_.Bind(name, c.lblProductName);
  c.lblProductName.SetAlignment(2);
  layout->addWidget(name);
  auto* version = new QLabel;
  version->setObjectName("lblVersion");
  binder_.Bind(version, c.lblVersion);
  c.lblVersion.SetAlignment(2);
  layout->addWidget(version);
  // A click on the picture is a click on the window.
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);

  // self becomes null once this widget is destroyed, so a late call of the callback returns before
  // touching this.
  QPointer<QWidget> self(this);
  c.Form.onViewChange = [self, this, &c] {
    if (!self) return;
    // Raises only when the form's z-order count has moved since the last call: a count going from
    // 0 to 1 raises once, and later calls with 1 do not.
    if (c.Form.ZOrderCount() != zOrder_) {
      zOrder_ = c.Form.ZOrderCount();
      raise();
    }
    // Shows or hides only on a difference, so repeated view changes do not re-run showEvent and
    // re-centre the window.
    if (isVisible() != c.Form.Visible()) setVisible(c.Form.Visible());
  };
  // Applies the control's current state once, before any change is reported.
  c.Form.onViewChange();
}

// The controls outlive this window, so the callback is cleared to keep them from calling into a
// destroyed widget.
FrmSplash::~FrmSplash() { splash_.controls.Form.onViewChange = nullptr; }

void FrmSplash::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Sized first so that rect() is final when centring: a 360-wide window on an area centred at x =
  // 960 gets its left edge near x = 780.
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
  activateWindow();
  // With StrongFocus this makes keyPressEvent receive keys without a click first.
  setFocus(Qt::OtherFocusReason);
}

void FrmSplash::mousePressEvent(QMouseEvent* e) {
  QWidget::mousePressEvent(e);
  splash_.Form_Click();
}

void FrmSplash::keyPressEvent(QKeyEvent* e) {
  // Passes the first UTF-16 unit of the key's text, or 0 for keys with no text, such as Shift
  // alone.
  splash_.Form_KeyPress(e->text().isEmpty() ? 0 : e->text().at(0).unicode());
}

}  // namespace pv
