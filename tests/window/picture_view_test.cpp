// Every picture view of the window shows its surface pixel for pixel: what
// the screen holds where a view shows its picture equals the surface's own
// pixels after full redraws and after every kind of small change, at the
// edges too, with the changes of one turn of the event loop repainted in that
// turn. The screen holds only what the views repainted, so a change whose
// area a view failed to repaint shows here as a wrong pixel.
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/frmpeltrovan.h"
#include "app/pictureview.h"
#include "core/form.h"
#include "support/widgetapp.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterWidgetApp();

constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kGreen = Rgb(0, 255, 0);
constexpr Color kBlue = Rgb(0, 0, 255);
constexpr Color kYellow = Rgb(255, 255, 0);

// The turns of the event loop that a change may take to reach the screen:
// the window's repaint is one posted event away from the change.
void FinishTurn() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class PictureViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDesignValues(f);
    w = std::make_unique<FrmPeltrovan>(f);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    FinishTurn();
  }

  PictureView* View(PictureBox& p) { return w->widgetFor<PictureView>(p); }

  // Brings one picture in sight: its tab page in front, the other views of
  // its place hidden.
  void ShowOnly(PictureBox& p) {
    for (PictureBox* big : {&f.Picture1, &f.Picture4, &f.Picture5, &f.Picture8, &f.Picture9}) big->SetVisible(false);
    for (PictureBox& s : f.PicSync) s.SetVisible(false);
    f.SSTab1.SetTab(0);
    f.SSTab3.SetTab(0);
    if (&p == &f.PicpSD) f.SSTab3.SetTab(1);
    if (&p == &f.Picture10) f.SSTab3.SetTab(4);
    for (PictureBox& s : f.PicSync) {
      if (&p == &s) f.SSTab1.SetTab(2);
    }
    // The map's overlays: only an icon under test stays.
    for (Control* c : std::initializer_list<Control*>{&f.LineUbound, &f.LineLBound, &f.ShapeCircle, &f.shpSphere,
                                                      &f.shp2D, &f.ShapeMapperIndex, &f.Picture6})
      c->SetVisible(false);
    for (PictureBox& other : f.Picture7) other.SetVisible(false);
    const bool icon = &p == &f.Picture6 || (&p >= &f.Picture7.front() && &p <= &f.Picture7.back());
    if (icon) {
      f.Picture4.SetVisible(true);
      p.Move(100, 120);
      p.ZOrder();
    }
    p.SetVisible(true);
    FinishTurn();
  }

  // Where the screen shows the surface and nothing lies over it: inside the
  // views and pages that hold it, outside the controls placed on it.
  QRegion Compared(PictureView* v, const PictureBox& p) {
    QRegion r = v->visibleRegion() & QRect(v->frame(), v->frame(), p.Width(), p.Height());
    for (QObject* o : v->children()) {
      if (auto* child = qobject_cast<QWidget*>(o); child && child->isVisible()) r -= child->geometry();
    }
    return r;
  }

  // Compares the screen with the surface wherever the screen shows it.
  void ExpectScreenShows(PictureBox& p, const std::string& when) {
    PictureView* v = View(p);
    ASSERT_NE(v, nullptr) << p.Name;
    ASSERT_TRUE(v->isVisible()) << p.Name << " " << when;
    const QRegion area = Compared(v, p);
    ASSERT_FALSE(area.isEmpty()) << p.Name << " is not in sight";
    const QPoint origin = v->mapTo(w.get(), QPoint(0, 0));
    const QImage screen = w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const Raster now = p.Image();
    // The first wrong pixel is reported; the comparison itself stays a
    // plain loop (an assertion per pixel costs minutes under the
    // sanitizers).
    for (const QRect& rect : area) {
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(screen.constScanLine(origin.y() + y)) + origin.x();
        for (int x = rect.left(); x <= rect.right(); ++x) {
          const Color c = now.At(x - v->frame(), y - v->frame());
          const QRgb want = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
          if (row[x] == want) continue;
          ASSERT_EQ(row[x], want) << p.Name << "(" << p.Index << ") " << when << ": pixel " << x - v->frame() << ","
                                  << y - v->frame() << " of the surface";
        }
      }
    }
  }

  FormControls f;
  std::unique_ptr<FrmPeltrovan> w;
};

struct Step {
  const char* what;
  std::function<void(PictureBox&)> draw;
};

// Changes of every kind, each a turn of the event loop of its own; some
// turns hold several changes.
std::vector<Step> Steps(const std::string& folder) {
  const std::string bmp = folder + "/back.bmp";
  return {
      {"a full redraw in a new back colour", [](PictureBox& p) { p.SetBackColor(Rgb(0, 0, 64)); }},
      {"a point in each corner", [](PictureBox& p) {
         const double r = p.Width() - 1, b = p.Height() - 1;
         p.PSet(0, 0, kRed);
         p.PSet(r, 0, kGreen);
         p.PSet(0, b, kBlue);
         p.PSet(r, b, kYellow);
       }},
      {"a point beside the last corner", [](PictureBox& p) { p.PSet(p.Width() - 2, p.Height() - 1, kRed); }},
      {"lines along the right and bottom edges", [](PictureBox& p) {
         p.Line(p.Width() - 1, -5, p.Width() - 1, p.Height() + 5, kGreen);
         p.Line(-5, p.Height() - 1, p.Width() + 5, p.Height() - 1, kBlue);
       }},
      {"a diagonal and a circle reaching off the surface", [](PictureBox& p) {
         p.Line(-10, -3, p.Width() + 10, p.Height() + 3, kYellow);
         p.Circle(p.Width(), p.Height() / 2.0, p.Width() / 3.0 + 2, kRed);
       }},
      {"text at the bottom-right corner", [](PictureBox& p) {
         p.SetForeColor(kYellow);
         p.SetCurrentX(p.Width() - 12);
         p.SetCurrentY(p.Height() - 9);
         p.Print("W8");
       }},
      {"many scattered points, as the direction display's trail", [](PictureBox& p) {
         for (int i = 0; i < 200; ++i) p.PSet((i * 37) % p.Width(), (i * 53) % p.Height(), Rgb(i, 255 - i, 7));
       }},
      {"a clear", [](PictureBox& p) { p.Cls(); }},
      {"a point after the clear", [](PictureBox& p) { p.PSet(p.Width() / 2, p.Height() / 2, kGreen); }},
      {"a loaded background", [bmp](PictureBox& p) { p.LoadPicture(bmp); }},
      {"drawing on the loaded background", [](PictureBox& p) { p.Line(0, 1, p.Width(), 1, kRed); }},
      {"another surface's image as background", [](PictureBox& p) {
         p.SetBackground(Raster{3, 2, std::vector<Color>(6, kBlue)});
       }},
      {"drawing in a flipped scale", [](PictureBox& p) {
         p.Scale(0, 100, 1000, 0);
         p.PSet(999, 0.5, kYellow);
         p.Line(0, 0, 1000, 100, kGreen);
       }},
      {"drawing in pixels again", [](PictureBox& p) {
         p.ScalePixels();
         p.PSet(1, 1, kRed);
       }},
  };
}

TEST_F(PictureViewTest, EveryViewShowsItsSurfaceAfterEveryChange) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QImage back(7, 5, QImage::Format_RGB32);
  back.fill(qRgb(10, 200, 30));
  back.setPixel(6, 4, qRgb(250, 0, 250));
  ASSERT_TRUE(back.save(folder.filePath("back.bmp"), "BMP"));
  const std::vector<Step> steps = Steps(folder.path().toStdString());

  std::vector<PictureBox*> pictures = {&f.Picture1, &f.Picture2, &f.Picture3, &f.Picture4, &f.Picture5,
                                       &f.Picture6, &f.Picture8, &f.Picture9, &f.Picture10, &f.PicpSD};
  for (PictureBox& s : f.PicSync) pictures.push_back(&s);
  for (PictureBox& icon : f.Picture7) pictures.push_back(&icon);
  for (PictureBox* p : pictures) {
    ShowOnly(*p);
    ExpectScreenShows(*p, "when shown");
    for (const Step& step : steps) {
      step.draw(*p);
      FinishTurn();
      ExpectScreenShows(*p, step.what);
      if (HasFatalFailure()) return;
    }
    // What changes while a view is hidden shows when it is shown again.
    p->SetVisible(false);
    FinishTurn();
    p->PSet(2, 2, kYellow);
    p->Line(0, p->Height() - 2, p->Width(), p->Height() - 2, kBlue);
    p->SetVisible(true);
    FinishTurn();
    ExpectScreenShows(*p, "changed while hidden");
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace pv
