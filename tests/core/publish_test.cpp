// Publishing every tenth minute, the programs it starts, the picture
// headers, the day change of the history picture and the launcher buttons.
#include "core/publish.h"

#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include "core/datetext.h"
#include "core/form.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "platform/vberror.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/services.h"
#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// 2026-12-14 23:59:58, as a day count.
constexpr double kLateEvening = 46370.0 + (23 * 3600 + 59 * 60 + 58) / 86400.0;

class PublishTest : public ::testing::Test, public testing::WithQtApp {
 protected:
  PublishTest()
      : files_(dir_.path()),
        store_(dir_ / "settings.ini"),
        publisher_(Env()) {
    SetDesignValues(form_);
    m_.Age = 30;
  }

  PublishEnv Env() {
    return PublishEnv{.form = form_,
                      .m = m_,
                      .clientIndex = clientIndex_,
                      .services = ts_.services,
                      .launcher = launcher_,
                      .store = store_,
                      .terminator = terminator_,
                      .hostName = [] { return std::string("stationhost"); },
                      .saveStationList = [this] { testing::WriteFile(dir_ / "StationList.dat", "list"); },
                      .sleep = [this](int ms) { slept_ += ms; }};
  }
  bool Exists(const char* name) const { return fs::exists(dir_ / name); }
  std::vector<std::vector<std::string>> Started() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : launcher_.calls) out.push_back(c.argv);
    return out;
  }
  std::string Stored(const char* key) { return store_.GetSetting(kAppName, "Setting", key, "<missing>"); }

  testing::TempDir dir_;
  Files files_;
  ManualClock clock_{kLateEvening, 1000};
  SettingsStore store_;
  testing::TestServices ts_{files_, clock_, LocaleProfile::Dot()};
  RecordingTerminator terminator_;
  RecordingLauncher launcher_;
  FormControls form_;
  SettingsMirrors m_;
  int16_t clientIndex_ = 1;
  int slept_ = 0;
  Publisher publisher_;
};

TEST_F(PublishTest, EveryTenthCallPublishesTheFourPictures) {
  for (const char* png : {"picture5.png", "picture4.png", "picture1.png"}) testing::WriteFile(dir_ / png, "old");
  launcher_.installed = {kPictureConverter};
  for (int i = 1; i <= 9; ++i) publisher_.PublishPictures();
  EXPECT_EQ(publisher_.Calls(), 9);
  EXPECT_FALSE(Exists("picture5.bmp"));
  EXPECT_TRUE(launcher_.calls.empty());

  publisher_.PublishPictures();
  EXPECT_EQ(publisher_.Calls(), 0);
  for (const char* bmp : {"picture5.bmp", "picture4.bmp", "picture1.bmp", "PicSync.bmp"}) {
    EXPECT_TRUE(Exists(bmp)) << bmp;
  }
  for (const char* png : {"picture5.png", "picture4.png", "picture1.png"}) EXPECT_FALSE(Exists(png)) << png;
  // The synchronisation picture of the shown client socket.
  const QImage sync(QString::fromStdString((dir_ / "PicSync.bmp").string()));
  EXPECT_EQ(sync.width(), form_.PicSync[1].Width());
  EXPECT_EQ(sync.height(), form_.PicSync[1].Height());
  EXPECT_EQ(Started(), (std::vector<std::vector<std::string>>{{kPictureConverter, "picture5.bmp"},
                                                              {kPictureConverter, "picture4.bmp"},
                                                              {kPictureConverter, "picture1.bmp"}}));
  for (const auto& c : launcher_.calls) EXPECT_EQ(c.style, WindowStyle::Hidden);
  EXPECT_EQ(ts_.err.number, 0);
}

TEST_F(PublishTest, TheButtonPublishesAtOnceAndTheNextComesThatMuchEarlier) {
  launcher_.installed = {kPictureConverter};
  auto publications = [&] { return launcher_.calls.size() / 3; };
  for (int minute = 1; minute <= 13; ++minute) publisher_.PublishPictures();
  EXPECT_EQ(publications(), 1u);  // at minute 10
  publisher_.cmdTestFtp_Click();  // 3 minutes after it
  EXPECT_EQ(publications(), 2u);
  for (int minute = 1; minute <= 6; ++minute) publisher_.PublishPictures();
  EXPECT_EQ(publications(), 2u);
  publisher_.PublishPictures();  // 7 minutes after the button
  EXPECT_EQ(publications(), 3u);
}

TEST_F(PublishTest, TheUsersScriptReplacesTheConverterButNotTheTransfer) {
  const struct {
    const char* name;
    bool script;     // ".\publish.bat" found
    bool converter;  // ".\Bmp2Png.exe" found
    bool ftpScript;  // ".\publish.cmd" in the working folder
    const char* ftpTo;
    std::vector<std::vector<std::string>> started;
  } cases[] = {
      {"nothing installed", false, false, false, "ftp.example.org", {}},
      {"converter only", false, true, false, "", {{kPictureConverter, "picture5.bmp"},
                                                  {kPictureConverter, "picture4.bmp"},
                                                  {kPictureConverter, "picture1.bmp"}}},
      {"script and converter", true, true, false, "", {{kPublishScript}}},
      {"script and transfer", true, true, true, "ftp.example.org",
       {{kPublishScript}, {"ftp", "-s:publish.cmd", "ftp.example.org"}}},
      {"transfer without an address", false, false, true, "", {}},
      // The address goes to the transfer as one argument, never split.
      {"address with blanks", false, false, true, "host & rm -rf ~", {{"ftp", "-s:publish.cmd", "host & rm -rf ~"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launcher_.calls.clear();
    launcher_.installed.clear();
    if (c.script) launcher_.installed.push_back(kPublishScript);
    if (c.converter) launcher_.installed.push_back(kPictureConverter);
    fs::remove(dir_ / "publish.cmd");
    if (c.ftpScript) testing::WriteFile(dir_ / "publish.cmd", "put picture5.png\r\n");
    form_.txtFtpTo.SetText(c.ftpTo);
    publisher_.cmdTestFtp_Click();
    EXPECT_EQ(Started(), c.started);
  }
}

TEST_F(PublishTest, AFailingStepIsSkippedAndTheRestGoesOn) {
  // A folder where the history picture should be written.
  fs::create_directories(dir_ / "picture5.bmp");
  launcher_.installed = {kPictureConverter};
  launcher_.missing = {kPictureConverter};  // found, but it cannot start
  testing::WriteFile(dir_ / "publish.cmd", "x");
  form_.txtFtpTo.SetText("ftp.example.org");
  EXPECT_NO_THROW(publisher_.cmdTestFtp_Click());
  EXPECT_TRUE(Exists("picture4.bmp"));
  EXPECT_TRUE(Exists("PicSync.bmp"));
  EXPECT_EQ(publisher_.Calls(), 0);
  ASSERT_FALSE(launcher_.calls.empty());
  EXPECT_EQ(launcher_.calls.back().argv, (std::vector<std::string>{"ftp", "-s:publish.cmd", "ftp.example.org"}));
}

TEST_F(PublishTest, MapHeaderShowsTheAgeKeyAndWipesAnOldAnnouncement) {
  Picture& map = form_.Picture4;
  Picture& clean = form_.Picture8;
  clean.SetBackColor(Rgb(0, 0, 90));
  clean.Cls();
  form_.txtAnnouncement.SetText("A very long announcement of a storm coming from the west");
  publisher_.DrawPictureHeader(form_.Picture4, form_.Picture8);
  // The key: white at the top, yellow, red, dark red at the foot.
  const struct {
    int y;
    Color c;
  } key[] = {{30, Rgb(255, 255, 255)}, {62, Rgb(255, 255, 0)}, {94, Rgb(255, 0, 0)}, {110, Rgb(127, 0, 0)}};
  for (const auto& k : key) {
    SCOPED_TRACE(k.y);
    // (A line leaves its end point out.)
    for (int x = 3; x < 13; ++x) EXPECT_EQ(map.Point(x, k.y), k.c) << x;
  }
  // The band's last row, under the text, is dark red up to x = 110.
  int band = 0;
  for (int x = 0; x <= 110; ++x) band += map.Point(x, 12) == Rgb(128, 0, 0);
  EXPECT_GT(band, 90);
  // The announcement is printed right of the band ...
  int printed = 0;
  for (int x = 115; x < map.Width(); ++x)
    for (int y = 0; y < 13; ++y) printed += map.Point(x, y) != clean.Point(x, y);
  EXPECT_GT(printed, 0);
  // ... and an empty one leaves nothing of it but the black point that
  // placed the print position.
  form_.txtAnnouncement.SetText("");
  publisher_.DrawPictureHeader(form_.Picture4, form_.Picture8);
  EXPECT_EQ(map.Point(115, 0), Rgb(0, 0, 0));
  for (int x = 116; x < map.Width(); ++x)
    for (int y = 0; y < 13; ++y) ASSERT_EQ(map.Point(x, y), clean.Point(x, y)) << x << "," << y;

  // The direction display has the band but no key.
  publisher_.DrawPictureHeader(form_.Picture1, form_.Picture9);
  EXPECT_EQ(form_.Picture1.Point(8, 62), form_.Picture1.BackColor());
}

TEST_F(PublishTest, TheHeadersTimeFitsInItsBand) {
  // Times of every width the digits may give; the text must end inside the
  // dark red band (x up to 110), where the announcement's wipe from x = 115
  // cannot cut off its seconds, on the map and on the direction display.
  if (form_.Picture4.TextWidth("0") == 0) GTEST_SKIP() << "no fonts";
  const double times[] = {MakeDate(2088, 8, 28, 8, 8, 8), MakeDate(2000, 10, 10, 0, 0, 0),
                          MakeDate(2111, 11, 11, 11, 11, 11), kLateEvening};
  for (const double t : times) {
    SCOPED_TRACE(FormatDate(t, "yyyy-mm-dd hh:nn:ss", LocaleProfile::Dot()));
    clock_.SetNow(t);
    for (auto [picture, clean] : {std::pair{&form_.Picture4, &form_.Picture8}, std::pair{&form_.Picture1, &form_.Picture9}}) {
      clean->SetBackColor(Rgb(0, 0, 90));
      clean->Cls();
      picture->SetBackground(*clean);
      const Color text = picture->ForeColor();
      form_.txtAnnouncement.SetText("");
      publisher_.DrawPictureHeader(*picture, *clean);
      int inBand = 0;
      for (int y = 0; y < 13; ++y) {
        for (int x = 0; x <= 110; ++x) inBand += picture->Point(x, y) == text;
        // Beyond the band there is only the map (and, at (115, 0), the
        // point that places the announcement).
        for (int x = 111; x < 115; ++x) ASSERT_EQ(picture->Point(x, y), clean->Point(x, y)) << x << "," << y;
      }
      EXPECT_GT(inBand, 100) << "the time is printed";
      // The picture keeps its own font for other texts.
      EXPECT_EQ(picture->FontSize(), 11);
    }
  }
}

TEST_F(PublishTest, DateHeaderOfTheHistory) {
  PictureBox& history = form_.Picture5;
  publisher_.DrawDateHeader(history);
  EXPECT_EQ(history.ForeColor(), Rgb(255, 255, 255));
  // Dark red lines from 0 to 3 hours across, 0 to 4 degrees down.
  EXPECT_EQ(history.Point(3, 4), Rgb(128, 0, 0));
  EXPECT_NE(history.Point(3.5, 2), Rgb(128, 0, 0));
}

// ---- the day change ------------------------------------------------------------

TEST_F(PublishTest, DayChangeKeepsTheHistoryUntilMidnight) {
  PictureBox& history = form_.Picture5;
  // A fresh installation: today is stored, the history left alone.
  history.PSet(12, 90, Rgb(0, 255, 0));
  publisher_.Timer5_Timer();
  EXPECT_EQ(m_.strPrevDate, "2026-12-14");
  EXPECT_EQ(Stored("strPrevDate"), "2026-12-14");
  EXPECT_EQ(history.Point(12, 90), Rgb(0, 255, 0));
  EXPECT_FALSE(Exists(kYesterdayPicture));

  clock_.Advance(1000);  // 23:59:59
  publisher_.Timer5_Timer();
  EXPECT_FALSE(Exists(kYesterdayPicture));

  clock_.Advance(1000);  // 00:00:00 the next day
  const Raster lastDay = history.Image();
  publisher_.Timer5_Timer();
  EXPECT_EQ(m_.strPrevDate, "2026-12-15");
  EXPECT_EQ(Stored("strPrevDate"), "2026-12-15");
  ASSERT_TRUE(Exists(kYesterdayPicture));
  const QImage yesterday(QString::fromStdString((dir_ / kYesterdayPicture).string()));
  ASSERT_EQ(yesterday.width(), lastDay.width);
  ASSERT_EQ(yesterday.height(), lastDay.height);
  int green = 0;
  for (int y = 0; y < lastDay.height; ++y)
    for (int x = 0; x < lastDay.width; ++x) {
      if (lastDay.At(x, y) != Rgb(0, 255, 0)) continue;
      ++green;
      EXPECT_EQ(yesterday.pixel(x, y) & 0xFFFFFF, 0x00FF00u) << x << "," << y;
    }
  EXPECT_GT(green, 0);
  // Without a background the new day starts empty.
  EXPECT_EQ(history.Point(12, 90), history.BackColor());

  // Later calls that day change nothing.
  history.PSet(1, 10, Rgb(0, 255, 0));
  fs::remove(dir_ / kYesterdayPicture);
  clock_.Advance(1000);
  publisher_.Timer5_Timer();
  EXPECT_FALSE(Exists(kYesterdayPicture));
  EXPECT_EQ(history.Point(1, 10), Rgb(0, 255, 0));
  EXPECT_EQ(ts_.err.number, 0);
}

TEST_F(PublishTest, TheNewDayStartsOnTheBackgroundWhenThereIsOne) {
  Picture background(form_.Picture5.Width(), form_.Picture5.Height());
  background.SetBackColor(Rgb(10, 20, 30));
  background.Cls();
  background.SavePicture(dir_ / kHistoryBackground);
  // The station last ran yesterday: a restart today finds yesterday's date
  // in the settings and no date in the mirror.
  store_.SaveSetting(kAppName, "Setting", "strPrevDate", "2026-12-13");
  form_.Picture5.PSet(12, 90, Rgb(0, 255, 0));
  publisher_.Timer5_Timer();
  EXPECT_TRUE(Exists(kYesterdayPicture));
  EXPECT_EQ(form_.Picture5.Point(12, 90), Rgb(10, 20, 30));
  EXPECT_EQ(Stored("strPrevDate"), "2026-12-14");
}

// ---- buttons ---------------------------------------------------------------------

TEST_F(PublishTest, EditStationListWritesItClearsTheMarkAndOpensTheEditor) {
  publisher_.cmdEditStationList_Click();
  EXPECT_TRUE(Exists("StationList.dat"));
  EXPECT_FALSE(files_.ArchiveFlag("StationList.dat"));
  EXPECT_EQ(slept_, 100);
  ASSERT_EQ(launcher_.calls.size(), 1u);
  EXPECT_EQ(launcher_.calls[0].text, "notepad StationList.dat");
  EXPECT_EQ(launcher_.calls[0].style, WindowStyle::NormalFocus);
}

TEST_F(PublishTest, EditStationListWithoutAnEditorSaysHowToNameOne) {
  launcher_.missing = {"notepad"};
  // The button's handler logs the error, as for any button.
  EXPECT_THROW(publisher_.cmdEditStationList_Click(), VbError);
  const std::string said = form_.lblEditStationList.Caption();
  EXPECT_NE(said.find("No text editor found"), std::string::npos) << said;
  EXPECT_NE(said.find("VISUAL"), std::string::npos) << said;
  EXPECT_NE(said.find("EDITOR"), std::string::npos) << said;
  // Once an editor is there, the next press opens the list and the
  // window no longer says so.
  launcher_.missing.clear();
  publisher_.cmdEditStationList_Click();
  EXPECT_EQ(launcher_.calls.size(), 1u);
  EXPECT_TRUE(form_.lblEditStationList.Caption().empty());
}

TEST_F(PublishTest, WebButtonsOpenTheirAddressAsOneArgumentAndIgnoreFailures) {
  form_.txtHomePage.SetText("https://example.org/storm page");
  form_.txtLightningInEurope.SetText("https://example.org/\"europe\"");
  publisher_.cmdHomePage_Click();
  publisher_.cmdExplorer_Click();
  ASSERT_EQ(launcher_.calls.size(), 2u);
  EXPECT_EQ(launcher_.calls[0].argv, (std::vector<std::string>{"explorer", "https://example.org/storm page"}));
  EXPECT_EQ(launcher_.calls[1].argv, (std::vector<std::string>{"explorer", "https://example.org/\"europe\""}));
  for (const auto& c : launcher_.calls) EXPECT_EQ(c.style, WindowStyle::MinimizedFocus);
  launcher_.missing = {"explorer"};
  EXPECT_NO_THROW(publisher_.cmdHomePage_Click());
}

TEST(ClearFileAttribute, ClearsTheArchiveMarkAndRaisesForAMissingFile) {
  testing::TempDir dir;
  Files files(dir.path());
  testing::WriteFile(dir / "StationList.dat", "x");
  ASSERT_TRUE(files.ArchiveFlag("StationList.dat"));
  ClearFileAttribute(files, "StationList.dat", kArchiveAttribute);
  EXPECT_FALSE(files.ArchiveFlag("StationList.dat"));
  EXPECT_THROW(ClearFileAttribute(files, "missing.dat", kArchiveAttribute), VbError);
}

}  // namespace
}  // namespace pv
