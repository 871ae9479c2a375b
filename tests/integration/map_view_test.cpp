// The map view of a whole station in this process: the full redraw with the
// built-in map or a picture of the user's own (with and without geometry,
// of another size, with a damaged geometry), the station icons and their
// markers, the views switched by clicks, the background chooser, the icon
// drag on a map without geometry, the pop-up menu's commands and the drag
// calibration in both modes with its reset and undo.
#include <QColor>
#include <QImage>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/globe.h"
#include "core/numbertext.h"
#include "location/builtinmap.h"
#include "location/calibration.h"
#include "location/icons.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

using testing::StationRig;
using testing::StationSetup;

constexpr double kBLat = 48.15, kBLon = 11.58;  // slot 1
constexpr double kCLat = 52.37, kCLon = 9.73;   // slot 2
constexpr int kLeft = 1, kRight = 2;

StationSetup MapSetup(std::vector<std::tuple<std::string, std::string, std::string>> extra = {}) {
  StationSetup s;
  s.name = "Station A";
  s.latitude = C_DEFAULTMAP.latitude;
  s.longitude = C_DEFAULTMAP.longitude;
  s.stationList = testing::StationListFile({testing::StationListLine(1, "Station B", "127.2.0.2", kBLat, kBLon),
                                            testing::StationListLine(2, "Station C", "127.2.0.3", kCLat, kCLon)});
  s.settings = {{"ClientSocket", "Tag 0", "1"}, {"Setting", "MapperIndex", "1"}};
  for (auto& e : extra) s.settings.push_back(std::move(e));
  return s;
}

// Writes a one-colour picture file into the working folder.
void WritePicture(const StationRig& rig, const std::string& name, int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  ASSERT_TRUE(img.save(QString::fromStdString((rig.work() / name).string())));
}

class MapViewTest : public ::testing::Test {
 protected:
  // `before` runs on the working folder before the start-up.
  void Start(std::vector<std::tuple<std::string, std::string, std::string>> extra = {},
             const std::function<void(const std::filesystem::path&)>& before = {}) {
    rig = std::make_unique<StationRig>(dir.path(), MapSetup(std::move(extra)));
    if (before) before(rig->work());
    rig->Start();
  }
  Station& s() { return rig->station; }
  FormControls& f() { return rig->station.window.form; }
  StationChooser& h() { return rig->station.stationChooser; }
  ClassMapper& slot(int i) { return *s().location.Mappers[static_cast<std::size_t>(i)]; }
  // An icon's centre as the map's x, y (y counted upwards).
  static void Centre(const PictureBox& icon, double sh, double& x, double& y) {
    x = icon.Width() / 2.0 + icon.Left() - 1.0;
    y = sh - icon.Top() - icon.Height() / 2.0 - 1.0;
  }
  // Chooses a map picture through the chooser: a right press and a click on
  // the map open it, a click on the file in its list applies it.
  void ChooseMap(const std::string& name) {
    f().Picture4.MouseDown(kRight, 0, 10, 10);
    f().Picture4.Click();
    ASSERT_TRUE(f().Frame2.Visible());
    const auto& items = f().File3.Items();
    const auto it = std::find(items.begin(), items.end(), name);
    ASSERT_NE(it, items.end()) << name;
    f().File3.SetListIndex(static_cast<int>(it - items.begin()));
    EXPECT_FALSE(f().Frame2.Visible());
  }

  testing::TempDir dir;
  std::unique_ptr<StationRig> rig;
};

TEST_F(MapViewTest, StartUpDrawsTheBuiltInMapWithIconsOnTheirStationsAndMarkers) {
  Start();
  const ClassMapper& home = slot(0);
  EXPECT_DOUBLE_EQ(home.MapRadius, C_DEFAULTMAP.radiusKm);
  const double sh = f().Picture4.ScaleHeight();
  // This station lies at the map's centre; its icon is centred on it.
  double x = 0, y = 0;
  Centre(f().Picture6, sh, x, y);
  EXPECT_NEAR(s().location.HomeX, x, 1.0);
  EXPECT_NEAR(s().location.HomeY, y, 1.0);
  EXPECT_NEAR(s().location.HomeX, 278, 2.0);
  // Slot 1 sits where the projection puts it.
  double bx = 0, by = 0;
  GlobeToMapXY(C_DEFAULTMAP.longitude, C_DEFAULTMAP.latitude, C_DEFAULTMAP.radiusKm, kBLon, kBLat, bx, by);
  EXPECT_NEAR(slot(1).RemoteX, bx, 1e-9);
  Centre(f().Picture7[1], sh, x, y);
  EXPECT_NEAR(x, bx, 1.0);
  EXPECT_NEAR(y, by, 1.0);
  // This station's marker is green, around its icon's centre, on the map
  // and on its clean copy.
  const int cx = static_cast<int>(std::lround(f().Picture6.Left() + (f().Picture6.Width() - 1) / 2.0));
  const int cy = static_cast<int>(std::lround(f().Picture6.Top() + (f().Picture6.Height() - 1) / 2.0));
  int green = 0;
  for (int dx = -3; dx <= 3; ++dx)
    for (int dy = -3; dy <= 3; ++dy) green += f().Picture8.Point(cx + dx, cy + dy) == kOwnMarker;
  EXPECT_GE(green, 8);
  // The shown station's icon is framed; the map shows land and sea.
  EXPECT_DOUBLE_EQ(f().ShapeMapperIndex.Left(), f().Picture7[1].Left() - 1);
  EXPECT_EQ(f().Picture4.Point(10, 300), kMapSeaColor);
  // The map is drawn once at start-up, not by every setting read before.
  EXPECT_TRUE(rig->box.shown.empty());
}

// The picture header on the map: the dark red band under the time and the
// key of the age colours.
::testing::AssertionResult HeaderOnMap(const Picture& map) {
  int band = 0;
  for (int x = 0; x <= 110; ++x) band += map.Point(x, 12) == Rgb(128, 0, 0);
  if (band < 90) return ::testing::AssertionFailure() << "band: " << band << " dark red pixels";
  const struct {
    int y;
    Color c;
  } key[] = {{30, Rgb(255, 255, 255)}, {62, Rgb(255, 255, 0)}, {94, Rgb(255, 0, 0)}, {110, Rgb(127, 0, 0)}};
  for (const auto& k : key) {
    if (map.Point(8, k.y) != k.c) return ::testing::AssertionFailure() << "no age key at y = " << k.y;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(MapViewTest, EveryFullRedrawDrawsThePictureHeaderLast) {
  Start();
  FormControls& c = f();
  EXPECT_TRUE(HeaderOnMap(c.Picture4)) << "at start";
  // The clean copy, which later strikes are painted over, has no header.
  EXPECT_FALSE(HeaderOnMap(c.Picture8));

  // A drag calibration redraws the map.
  c.SSTab3.SetTab(1);
  c.OptionCalibrateAngle.SetValue(true);
  c.OptionCalibLocal.SetValue(1);
  c.OptionCalibRemote.SetValue(0);
  const double ox = c.Picture6.Left(), oy = c.Picture6.Top();
  const double before = s().settings.LocalCorrectionAngle;
  c.Picture4.MouseDown(kLeft, 0, ox + 50, oy);
  c.Picture4.MouseUp(kLeft, 0, ox, oy - 50);
  ASSERT_NE(s().settings.LocalCorrectionAngle, before);
  EXPECT_TRUE(HeaderOnMap(c.Picture4)) << "after a drag";

  // So does an edit of this station's position.
  rig->Advance(5000);
  c.txtLatitude.SetText("51.00000");
  c.txtLatitude.KeyUp(0, 0);
  ASSERT_DOUBLE_EQ(s().settings.Latitude, 51.0);
  EXPECT_TRUE(HeaderOnMap(c.Picture4)) << "after a position edit";
  EXPECT_TRUE(rig->box.shown.empty());
}

TEST_F(MapViewTest, TheFrameMarksTheShownStationOnlyWhereItsIconIsShown) {
  Start();
  FormControls& c = f();
  ASSERT_TRUE(c.Picture7[1].Visible());
  EXPECT_TRUE(c.ShapeMapperIndex.Visible());
  // A shown slot without an icon on the map: this station's own (as on a
  // first start) or one not in use. No frame stands alone on the map.
  for (int16_t shown : {0, 3}) {
    SCOPED_TRACE(shown);
    ASSERT_FALSE(c.Picture7[static_cast<std::size_t>(shown)].Visible());
    s().settings.MapperIndex = shown;
    h().ShowMapper(shown, 0);
    EXPECT_FALSE(c.ShapeMapperIndex.Visible());
  }
  s().settings.MapperIndex = 1;
  h().ShowMapper(1, 0);
  EXPECT_TRUE(c.ShapeMapperIndex.Visible());
  EXPECT_DOUBLE_EQ(c.ShapeMapperIndex.Left(), c.Picture7[1].Left() - 1);
}

TEST_F(MapViewTest, AMapPictureOfTheUsersOwnReplacesTheBuiltInMap) {
  struct Case {
    const char* name;
    int w, h;
    const char* geometry;  // nullptr: no geometry file
    double radius, lon, lat;
  };
  const Case cases[] = {
      // A picture without geometry is placed like the built-in map... with
      // no radius, so the icons stay where the user put them.
      {"MAP_PLAIN.bmp", 557, 557, nullptr, C_DEFAULTMAP.radiusKm, C_DEFAULTMAP.longitude, C_DEFAULTMAP.latitude},
      // Later lines win; "," reads as a decimal point.
      {"MAP_OWN.bmp", 557, 557, "Radius: 900\r\nLongitude: 8,5\r\nLatitude: 49.5\r\nRadius: 1000\r\n", 1000, 8.5,
       49.5},
      // Another size is scaled to fill the view.
      {"MAP_SMALL.bmp", 200, 120, "Ra: 1500\nLo: 5\nLa: 50\n", 1500, 5, 50},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePicture(*rig, c.name, c.w, c.h, QColor(200, 190, 180));
    if (c.geometry) testing::WriteFile(rig->work() / MapGeometryFileName(c.name), c.geometry);
    ChooseMap(c.name);
    EXPECT_EQ(slot(0).MapFilenamePicture4, c.name);
    EXPECT_DOUBLE_EQ(slot(0).MapRadius, c.radius);
    EXPECT_DOUBLE_EQ(slot(0).MapLongitude, c.lon);
    EXPECT_DOUBLE_EQ(slot(0).MapLatitude, c.lat);
    // The picture fills the view, corner to corner (the header covers the
    // top-left one).
    for (auto [x, y] : {std::pair{554, 2}, std::pair{2, 554}, std::pair{554, 554}})
      EXPECT_EQ(f().Picture4.Point(x, y), Rgb(200, 190, 180)) << x << "," << y;
    double hx = 0, hy = 0;
    GlobeToMapXY(c.lon, c.lat, c.radius, C_DEFAULTMAP.longitude, C_DEFAULTMAP.latitude, hx, hy);
    EXPECT_NEAR(s().location.HomeX, hx, 1e-9);
  }
}

TEST_F(MapViewTest, ClearForgetsTheStrikesAndResetGoesBackToTheBuiltInMap) {
  Start();
  PairRing& ring = s().location.ring;
  ring.Store(rig->clock.Now(), 100.0, 1, 250.0);
  s().map.UpdateMapPicture();
  WritePicture(*rig, "MAP_OWN.bmp", 557, 557, QColor(200, 190, 180));
  ChooseMap("MAP_OWN.bmp");
  ASSERT_EQ(f().Picture4.Point(2, 300), Rgb(200, 190, 180));
  // "Clear": no stored pair and no strike is left to rebuild.
  f().Picture4.MouseDown(kRight, 0, 10, 10);
  f().Picture4.Click();
  f().cmdClearPicture4.Click();
  EXPECT_FALSE(f().Frame2.Visible());
  for (int i = 0; i < PairRing::kSize; ++i) EXPECT_EQ(ring.PairSlot(i), -1) << i;
  for (int i = 0; i < MapPlot::C_PLOTHISTORY; ++i) EXPECT_EQ(s().location.plot.Entry(i).time, 0) << i;
  // "Reset": the built-in map and its geometry again, also after a restart.
  f().cmdReset.Click();
  EXPECT_EQ(f().Picture4.Point(10, 300), kMapSeaColor);
  EXPECT_DOUBLE_EQ(slot(0).MapRadius, C_DEFAULTMAP.radiusKm);
  EXPECT_EQ(rig->store.GetSetting(kAppName, "Setting", "MapFilenamePicture4", "?"), "");
}

TEST_F(MapViewTest, ADamagedGeometryEndsTheRedrawQuietlyWithoutAnErrorBox) {
  Start();
  WritePicture(*rig, "MAP_BAD.bmp", 557, 557, QColor(10, 20, 30));
  testing::WriteFile(rig->work() / "MAP_BAD.dat", "Radius: 0\r\n");
  ChooseMap("MAP_BAD.bmp");
  EXPECT_TRUE(rig->box.shown.empty());
  // The station goes on: another redraw with a sound map works.
  testing::WriteFile(rig->work() / "MAP_BAD.dat", "Radius: 2000\r\n");
  s().map.UpdateMapPicture();
  EXPECT_DOUBLE_EQ(slot(0).MapRadius, 2000);
  EXPECT_TRUE(rig->box.shown.empty());
  // An empty picture file cannot be loaded: the redraw ends there, quietly.
  testing::WriteFile(rig->work() / "MAP_EMPTY.bmp", "");
  ChooseMap("MAP_EMPTY.bmp");
  EXPECT_TRUE(rig->box.shown.empty());
}

TEST_F(MapViewTest, IconsDraggedOnAMapWithoutGeometryKeepTheirPlaces) {
  Start();
  WritePicture(*rig, "MAP_FREE.bmp", 557, 557, QColor(90, 90, 90));
  testing::WriteFile(rig->work() / "MAP_FREE.dat", "Radius: 0\r\n");
  // A radius-0 geometry: no projection, the icons are the user's.
  ChooseMap("MAP_FREE.bmp");
  ASSERT_EQ(slot(0).MapRadius, 0.0);
  PictureBox& icon = f().Picture7[1];
  // The drag starts at the icon; the icon follows a quarter of the way.
  f().Picture4.MouseMove(0, 0, 100, 100);
  f().Picture4.DragOver(icon, 180, 140);
  EXPECT_DOUBLE_EQ(icon.Left(), 120);
  EXPECT_DOUBLE_EQ(icon.Top(), 110);
  double x = 0, y = 0;
  Centre(icon, f().Picture4.ScaleHeight(), x, y);
  EXPECT_DOUBLE_EQ(slot(1).RemoteX, x);
  EXPECT_DOUBLE_EQ(slot(1).RemoteY, y);
  f().Picture4.MouseMove(0, 0, 300, 300);
  f().Picture4.DragOver(f().Picture6, 340, 300);
  // After a redraw (and for the next start) the icons come back to where
  // they were put.
  icon.Move(5, 5);
  f().Picture6.Move(7, 7);
  s().map.UpdateMapPicture();
  EXPECT_DOUBLE_EQ(icon.Left(), 120);
  EXPECT_DOUBLE_EQ(icon.Top(), 110);
  EXPECT_DOUBLE_EQ(f().Picture6.Left(), 310);
  EXPECT_DOUBLE_EQ(s().location.HomeX, f().Picture6.Width() / 2.0 + 310 - 1.0);
  // Stored under the shown station's map name.
  EXPECT_EQ(rig->store.GetSetting(kAppName, "Remote1" + slot(1).MapFilenamePicture4, "X", ""), "120");
}

TEST_F(MapViewTest, ViewsSwitchByClicksAndTheChooserListsTheWorkingFolder) {
  Start();
  FormControls& c = f();
  c.Picture1.SetVisible(true);
  c.Picture4.SetVisible(false);
  c.Picture1.Click();
  EXPECT_TRUE(c.Picture4.Visible());
  EXPECT_FALSE(c.Picture1.Visible());
  c.Picture4.Click();
  EXPECT_TRUE(c.Picture5.Visible());
  EXPECT_FALSE(c.Picture4.Visible());
  c.Picture5.Click();
  EXPECT_TRUE(c.Picture1.Visible());
  // A right press then a click opens the direction display's chooser.
  WritePicture(*rig, "radar.bmp", 50, 50, QColor(0, 0, 0));
  c.Picture1.MouseDown(kRight, 0, 1, 1);
  c.Picture1.Click();
  EXPECT_TRUE(c.Frame3.Visible());
  EXPECT_TRUE(c.Picture1.Visible());
  const auto& items = c.File2.Items();
  EXPECT_NE(std::find(items.begin(), items.end(), "radar.bmp"), items.end());
  c.cmdCancel2.Click();
  EXPECT_FALSE(c.Frame3.Visible());
}

TEST_F(MapViewTest, PopUpMenuCommandsActOnTheClickedStation) {
  Start();
  FormControls& c = f();
  // A right release on slot 2's icon selects it and opens the menu.
  int popups = 0;
  c.mnuPopUp.onPopUp = [&] { ++popups; };
  c.Picture7[2].MouseUp(kRight, 0, 1, 1);
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(s().window.map.SelectedStation, 2);

  ClassMapper& m = slot(2);
  m.Corr->lRemoteSampleCount = 5;
  m.Corr->lLocalSampleCount = 6;
  m.Corr->lCorrelatedCount = 7;
  m.lCorrelatedPlottedCount = 8;
  c.cmdResetCnt.Click();
  EXPECT_EQ(m.Corr->lRemoteSampleCount + m.Corr->lLocalSampleCount + m.Corr->lCorrelatedCount +
                m.lCorrelatedPlottedCount,
            0);
  m.Corr->lCorrelatedCount = 3;
  c.cmdResetCorr.Click();
  EXPECT_EQ(m.Corr->lCorrelatedCount, 0);
  EXPECT_EQ(m.Corr->Parent, &m);

  // "Who is" shows the station's details beside its icon.
  c.cmdWhoIs.Click();
  EXPECT_TRUE(c.lblWhoIs.Visible());
  EXPECT_EQ(c.lblWhoIs.Caption(), m.sRemoteName);
  EXPECT_EQ(c.lblStationIp.Caption(), "127.2.0.3");

  // Select makes it the shown station; Delete forgets it.
  c.cmdSelect.Click();
  EXPECT_EQ(s().settings.MapperIndex, 2);
  EXPECT_EQ(rig->store.GetSetting(kAppName, "Setting", "MapperIndex", ""), "2");
  c.Picture7[1].MouseUp(kLeft, 0, 1, 1);  // a left release selects and shows
  EXPECT_EQ(s().settings.MapperIndex, 1);
  c.Picture7[2].MouseUp(kRight, 0, 1, 1);
  c.cmdDelete.Click();
  EXPECT_FALSE(m.MapperActive());
  EXPECT_FALSE(c.Picture7[2].Visible());
  EXPECT_TRUE(m.sIP.empty());
  EXPECT_TRUE(rig->box.shown.empty());
}

TEST_F(MapViewTest, DragCalibrationInAngleModeWithUndo) {
  Start();
  FormControls& c = f();
  c.SSTab3.SetTab(1);
  c.OptionCalibrateAngle.SetValue(true);
  c.OptionCalibLocal.SetValue(1);
  c.OptionCalibRemote.SetValue(1);
  const double before = s().settings.LocalCorrectionAngle;
  const double remoteBefore = s().settings.CorrectionAngle;
  // With both sides checked a drag turns each station's bearings by the
  // angle it sweeps around the station's icon; here a quarter turn around
  // this station's, from east of its icon to north of it.
  const PictureBox& own = c.Picture6;
  const double ox = own.Left(), oy = own.Top();
  c.Picture4.MouseDown(kLeft, 0, ox + 50, oy);
  c.Picture4.MouseUp(kLeft, 0, ox, oy - 50);
  const double turned = s().settings.LocalCorrectionAngle - before;
  EXPECT_NEAR(std::fabs(turned), 90.0, 1e-6);
  EXPECT_DOUBLE_EQ(slot(0).dCorrectionAngle, s().settings.LocalCorrectionAngle);
  EXPECT_NE(s().settings.CorrectionAngle, remoteBefore);
  EXPECT_DOUBLE_EQ(slot(1).dCorrectionAngle, s().settings.CorrectionAngle);
  EXPECT_EQ(c.txtLocalCorrectionAngle.Text(), Format(s().settings.LocalCorrectionAngle, "##0.0", LocaleProfile::Dot()));
  // One level of undo.
  c.cmdUndopSD.Click();
  EXPECT_DOUBLE_EQ(s().settings.LocalCorrectionAngle, before);
  EXPECT_DOUBLE_EQ(s().settings.CorrectionAngle, remoteBefore);
  // Reset puts the angle to 0.
  c.Picture4.MouseDown(kLeft, 0, ox + 50, oy);
  c.Picture4.MouseUp(kLeft, 0, ox, oy - 50);
  c.cmdClearpSD.Click();
  EXPECT_EQ(c.txtLocalCorrectionAngle.Text(), "0.0");
  EXPECT_DOUBLE_EQ(s().settings.LocalCorrectionAngle, 0.0);
  // Off the calibration page a press on the map calibrates nothing.
  c.SSTab3.SetTab(0);
  c.Picture4.MouseDown(kLeft, 0, ox + 50, oy);
  c.Picture4.MouseUp(kLeft, 0, ox, oy - 50);
  EXPECT_DOUBLE_EQ(s().settings.LocalCorrectionAngle, 0.0);
}

TEST_F(MapViewTest, DragCalibrationInTableModeWithResetAndUndo) {
  Start();
  FormControls& c = f();
  c.SSTab3.SetTab(1);
  c.OptionCalibrateNonLinAngle.SetValue(true);
  c.OptionCalibLocal.SetValue(1);
  c.OptionCalibRemote.SetValue(0);
  ClassMapper& home = slot(0);
  const auto curve = [&] {
    std::vector<float> v;
    for (int b = 0; b < 360; b += 15) v.push_back(home.DestinToSource(static_cast<float>(b)));
    return v;
  };
  const std::vector<float> flat = curve();
  const PictureBox& own = c.Picture6;
  const PictureBox& remote = c.Picture7[1];
  // Slide along the line through the other station: the table bends.
  const double ox = own.Left(), oy = own.Top();
  const double px = ox + (remote.Left() - ox) / 2.0 + 30, py = oy + (remote.Top() - oy) / 2.0;
  c.Picture4.MouseDown(kLeft, 0, px, py);
  c.Picture4.MouseUp(kLeft, 0, px, py - 20);
  const std::vector<float> bent = curve();
  EXPECT_NE(bent, flat);
  // The table and the undo copy are written.
  EXPECT_TRUE(std::filesystem::exists(rig->work() / kLocalUndoFile));
  EXPECT_TRUE(rig->files.FileExists(home.pSDdat)) << home.pSDdat;
  // Undo brings the table back as it was before the drag.
  c.cmdUndopSD.Click();
  EXPECT_EQ(curve(), flat);
  // Reset clears the table.
  c.Picture4.MouseDown(kLeft, 0, px, py);
  c.Picture4.MouseUp(kLeft, 0, px, py - 20);
  EXPECT_NE(curve(), flat);
  c.cmdClearpSD.Click();
  EXPECT_EQ(curve(), flat);
  EXPECT_TRUE(rig->box.shown.empty());
}

// The bearing from a place to another, 0 to 360.
double BearingFrom(double lat, double lon, double toLat, double toLon) {
  double there = 0, back = 0;
  GreatCircleAngles(lat, lon, toLat, toLon, there, back);
  return there < 0 ? there + 360 : there;
}

TEST_F(MapViewTest, AFullRedrawRelocatesTheStoredPairsWithTheCurrentCalibration) {
  Start();
  // A pair of a strike at 53.5 N 8 E, as A and B (slot 1) measured it.
  s().location.ring.Store(rig->clock.Now(), BearingFrom(C_DEFAULTMAP.latitude, C_DEFAULTMAP.longitude, 53.5, 8), 1,
                          BearingFrom(kBLat, kBLon, 53.5, 8));
  s().map.UpdateMapPicture();
  const PlotEntry first = s().location.plot.Entry(0);
  ASSERT_GT(first.x, 0);
  double x = 0, y = 0;
  GlobeToMapXY(C_DEFAULTMAP.longitude, C_DEFAULTMAP.latitude, C_DEFAULTMAP.radiusKm, 8, 53.5, x, y);
  EXPECT_NEAR(first.x, x, 2.0);
  EXPECT_NEAR(first.y, f().Picture4.ScaleHeight() - y, 2.0);
  // A new correction angle moves the strike at the next full redraw,
  // which the angle's editor asks for.
  f().txtLocalCorrectionAngle.SetText("5.0");
  f().txtLocalCorrectionAngle.KeyUp(0, 0);
  const PlotEntry moved = s().location.plot.Entry(0);
  EXPECT_GT(std::abs(moved.x - first.x) + std::abs(moved.y - first.y), 3) << moved.x << "," << moved.y;
}

TEST_F(MapViewTest, PairsOfSlotsThatDoNotExistInADamagedRingFileAreLeftOut) {
  // Slot numbers outside 0 to 100 and beyond the 16-bit range: the start-up
  // and its full redraw go on without an error box.
  Start({}, [](const std::filesystem::path& work) {
    testing::WriteFile(work / "pMA.dat",
                       " 3 \r\n0;-1 ;100.00; 150 ;250.00\r\n0;-1 ;100.00;-7 ;250.00\r\n0;-1 ;100.00; 99999 ;250.00\r\n");
  });
  EXPECT_TRUE(rig->box.shown.empty());
  for (int i = 0; i < MapPlot::C_PLOTHISTORY; ++i) EXPECT_EQ(s().location.plot.Entry(i).time, 0) << i;
}

TEST_F(MapViewTest, ThisStationsSlotTakesItsNewName) {
  Start();
  f().txtStationName.SetText("Hill top, west; 2");
  f().txtStationName.KeyUp(0, 0);
  EXPECT_EQ(slot(0).sRemoteName, "Hill top  west  2");
}

TEST_F(MapViewTest, IconsTakeTheColoursOfTheirConnections) {
  Start();
  // Slot 1's socket is closed: dark grey; a station heard lately: silver.
  slot(2).dLastHeared = rig->clock.Now();
  s().stationChooser.UpdateStationColors();
  EXPECT_EQ(f().Picture7[2].BackColor(), kStationHeard);
  EXPECT_EQ(f().Picture7[1].BackColor(), Rgb(64, 64, 64));
}

}  // namespace
}  // namespace pv
