// The map as the user sees it after two stations located a storm together:
// the map view of station A's window (the map, the strikes, the station
// icons and markers) is saved as a PNG to look at, and checked for what
// must be on it. Then real mouse events on the window: a left release on a
// station icon shows that station, a click on the map switches the view.
//
// PELTROVAN_MAP_PREVIEW names the PNG to write; without it the picture
// goes to the test's temporary folder.
//
// Then the picture header as the window shows it, at start, after a
// calibration drag and after an edit of the station's position, each done
// with real mouse and key events; PELTROVAN_MAP_SHOTS names a folder to
// save the three views in (start.png, drag.png, position.png).
#include <QImage>
#include <QScreen>
#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/bind.h"
#include "app/frmpeltrovan.h"
#include "app/pictureview.h"
#include "core/globe.h"
#include "location/builtinmap.h"
#include "location/icons.h"
#include "support/mapheader.h"
#include "support/stationrig.h"
#include "support/stormnet.h"
#include "support/tempdir.h"
#include "support/widgetapp.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterWidgetApp();

// Shows the window with the map in its view; the map's view, or null when
// the window did not show.
PictureView* ShowMap(FrmPeltrovan& w, FormControls& f) {
  f.Picture1.SetVisible(false);
  f.Picture4.SetVisible(true);
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) return nullptr;
  return w.widgetFor<PictureView>(f.Picture4);
}

TEST(MapPreview, TwoStationsLocateAStormOntoAReadableMap) {
  testing::TempDir dir;
  testing::StormNetwork net(dir.path(),
                            {{"Station A", 50.93272, 4.43579, 1.0, 0.0}, {"Station B", 48.15, 11.58, 1.0, 0.0}},
                            2.0, 11, {{"Setting", "AngularSeparation", "10"}, {"Setting", "Age", "30"}});
  // A quarter of an hour: the strikes show the whole range of their age colours.
  net.Run(15 * 60);
  Station& a = net.station(0);
  FormControls& f = a.window.form;
  ASSERT_FALSE(net.located().empty());

  // The strikes of the last minutes are painted over the clean map (the
  // header in the top-left corner is not in the clean copy either).
  int strikes = 0;
  for (int y = 0; y < f.Picture4.Height(); ++y)
    for (int x = 0; x < f.Picture4.Width(); ++x)
      strikes += (x >= 120 || y >= 115) && f.Picture4.Point(x, y) != f.Picture8.Point(x, y);
  EXPECT_GT(strikes, 50);

  // Station B was heard lately, as its greeting or a ping would tell, and
  // the once-a-minute colouring ran.
  a.location.Mappers[1]->dLastHeared = net.rig(0).clock.Now();
  a.stationChooser.UpdateStationColors();
  // Its client socket is closed (no sockets here): the base grey.
  EXPECT_EQ(f.Picture7[1].BackColor(), Rgb(64, 64, 64));

  FrmPeltrovan w(f);
  PictureView* map = ShowMap(w, f);
  ASSERT_NE(map, nullptr);
  // Both icons lie on their stations, in their connection colours.
  EXPECT_TRUE(f.Picture7[1].Visible());
  QApplication::processEvents();
  const QImage shot = map->grab().toImage();
  const char* env = std::getenv("PELTROVAN_MAP_PREVIEW");
  const std::string file = env != nullptr && *env != 0 ? env : (dir.path() / "map-preview.png").string();
  ASSERT_TRUE(shot.save(QString::fromStdString(file), "PNG")) << file;
  std::printf("map picture: %s\n", file.c_str());

  // Station A's icon, in the grab, where the projection puts A.
  const int frame = (map->width() - f.Picture4.Width()) / 2;
  const QColor own = shot.pixelColor(frame + static_cast<int>(f.Picture6.Left()) + 4,
                                     frame + static_cast<int>(f.Picture6.Top()) + 4);
  EXPECT_EQ(Rgb(own.red(), own.green(), own.blue()), static_cast<Color>(f.Picture6.BackColor()));
  double bx = 0, by = 0;
  GlobeToMapXY(C_DEFAULTMAP.longitude, C_DEFAULTMAP.latitude, C_DEFAULTMAP.radiusKm, 11.58, 48.15, bx, by);
  EXPECT_NEAR(f.Picture7[1].Left() + 4, bx, 1.0);

  // A left release on B's icon (pressed and released in place) shows B.
  PictureView* icon = w.widgetFor<PictureView>(f.Picture7[1]);
  ASSERT_NE(icon, nullptr);
  a.settings.MapperIndex = 0;
  QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(a.window.map.SelectedStation, 1);
  EXPECT_EQ(a.settings.MapperIndex, 1);
  // A left click on the map switches to the 24-hour history.
  QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_FALSE(f.Picture4.Visible());
  EXPECT_TRUE(f.Picture5.Visible());
  EXPECT_TRUE(a.window.form.Frame2.Visible() == false);
}

// Station A in the middle of the built-in map, with the given list.
testing::StationSetup StationAListing(const std::vector<std::string>& listLines) {
  testing::StationSetup setup;
  setup.name = "Station A";
  setup.latitude = C_DEFAULTMAP.latitude;
  setup.longitude = C_DEFAULTMAP.longitude;
  setup.stationList = testing::StationListFile(listLines);
  return setup;
}

TEST(MapPreview, TheWindowShowsTheHeaderAtStartAfterADragAndAfterAPositionEdit) {
  testing::TempDir dir;
  testing::StationSetup setup =
      StationAListing({testing::StationListLine(1, "Station B", "127.2.0.2", 48.15, 11.58)});
  setup.settings = {{"ClientSocket", "Tag 0", "1"}, {"Setting", "MapperIndex", "1"}};
  testing::StationRig rig(dir.path(), setup);
  rig.Start();
  Station& a = rig.station;
  FormControls& f = a.window.form;
  FrmPeltrovan w(f);
  PictureView* map = ShowMap(w, f);
  ASSERT_NE(map, nullptr);
  const char* folder = std::getenv("PELTROVAN_MAP_SHOTS");
  const auto shot = [&](const char* name) {
    QApplication::processEvents();
    const QImage image = map->grab().toImage();
    if (folder != nullptr && *folder != 0) {
      const std::string file = (std::filesystem::path(folder) / name).string();
      EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
      std::printf("map view: %s\n", file.c_str());
    }
    return image;
  };
  EXPECT_TRUE(testing::HeaderShown(shot("start.png"), *map)) << "at start";

  // A drag on the map, on the calibration page, turns this station's
  // bearings.
  f.SSTab3.SetTab(1);
  f.OptionCalibrateAngle.SetValue(true);
  f.OptionCalibLocal.SetValue(1);
  f.OptionCalibRemote.SetValue(0);
  const double ox = f.Picture6.Left(), oy = f.Picture6.Top();
  QTest::mousePress(map, Qt::LeftButton, {}, map->toWidget(ox + 50, oy));
  QTest::mouseRelease(map, Qt::LeftButton, {}, map->toWidget(ox, oy - 50));
  EXPECT_GT(std::fabs(a.settings.LocalCorrectionAngle), 10.0);
  EXPECT_TRUE(testing::HeaderShown(shot("drag.png"), *map)) << "after a drag";

  // The station's latitude typed into its box on the map page.
  f.SSTab1.SetTab(4);
  auto* latitude = w.widgetFor<QLineEdit>(f.txtLatitude);
  ASSERT_NE(latitude, nullptr);
  latitude->setFocus();
  latitude->selectAll();
  QTest::keyClicks(latitude, "49.5");
  EXPECT_DOUBLE_EQ(a.settings.Latitude, 49.5);
  EXPECT_TRUE(testing::HeaderShown(shot("position.png"), *map)) << "after a position edit";
  EXPECT_TRUE(rig.box.shown.empty());
}

// The colour the map view shows in the middle of an icon.
Color IconColourShown(const QImage& shot, const PictureView& map, const PictureBox& icon) {
  const QColor c = shot.pixelColor(map.toWidget(icon.Left() + icon.Width() / 2, icon.Top() + icon.Height() / 2));
  return Rgb(c.red(), c.green(), c.blue());
}

TEST(MapPreview, EveryIconKeepsItsOwnColourThroughAFullRedraw) {
  testing::TempDir dir;
  testing::StationSetup setup =
      StationAListing({testing::StationListLine(1, "Station B", "127.2.0.2", 48.15, 11.58),
                       testing::StationListLine(2, "Station C", "127.2.0.3", 45.46, 9.19)});
  // Station B is the shown one: its icon is framed.
  setup.settings = {{"Setting", "MapperIndex", "1"}};
  testing::StationRig rig(dir.path(), setup);
  Station& a = rig.station;
  FormControls& f = a.window.form;
  // As the program does: the window is built before start-up, which moves
  // and colours the icons.
  FrmPeltrovan w(f);
  rig.Start();
  PictureView* map = ShowMap(w, f);
  ASSERT_NE(map, nullptr);
  QApplication::processEvents();
  // Both peers connect while the window shows: red icons, then a full
  // redraw in the same turn of the event loop.
  for (int slot : {1, 2}) {
    a.location.Mappers[static_cast<std::size_t>(slot)]->lColor = kStationConnected;
    // As the colouring does: a coloured icon goes on top.
    f.Picture7[static_cast<std::size_t>(slot)].ZOrder();
    f.Picture7[static_cast<std::size_t>(slot)].SetBackColor(kStationConnected);
  }
  const auto check = [&](const char* when) {
    QApplication::processEvents();
    // What a grab paints afresh, and what the screen holds.
    const QImage grabbed = map->grab().toImage();
    const QImage screen = w.screen()->grabWindow(w.winId()).toImage().copy(QRect(map->mapTo(&w, QPoint(0, 0)), map->size()));
    ASSERT_TRUE(f.Picture6.Visible());
    for (const auto& [shot, where] : {std::pair{&grabbed, "grab"}, std::pair{&screen, "screen"}}) {
      EXPECT_EQ(IconColourShown(*shot, *map, f.Picture6), static_cast<Color>(f.Picture6.BackColor()))
          << when << ", " << where << ", this station";
      for (int slot : {1, 2}) {
        const PictureBox& icon = f.Picture7[static_cast<std::size_t>(slot)];
        ASSERT_TRUE(icon.Visible()) << slot;
        EXPECT_EQ(IconColourShown(*shot, *map, icon), kStationConnected) << when << ", " << where << ", station " << slot;
      }
      // The frame of the shown station: all four sides around its icon,
      // the icon's colour inside, so that it tells the two red icons apart.
      const PictureBox& shown = f.Picture7[1];
      ASSERT_TRUE(f.ShapeMapperIndex.Visible());
      const QPoint corner = map->toWidget(shown.Left() - 1, shown.Top() - 1);
      const int side = static_cast<int>(shown.Width()) + 1;
      const QColor frame = ToQColor(f.ShapeMapperIndex.BorderColor());
      for (const QPoint at : {QPoint(side / 2, 0), QPoint(0, side / 2), QPoint(side, side / 2), QPoint(side / 2, side),
                              QPoint(0, 0), QPoint(side, side)}) {
        EXPECT_EQ(shot->pixelColor(corner + at), frame)
            << when << ", " << where << ", frame pixel " << at.x() << "," << at.y();
      }
    }
  };
  a.map.UpdateMapPicture();
  check("after a full redraw");
  a.map.UpdateMapPicture();
  check("after a second full redraw");
}

}  // namespace
}  // namespace pv
