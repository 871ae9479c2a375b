/*
 * Tests of the station list: it saves all 100 slots to a semicolon file in the locale's number and
 * date form, reads that file back line by line under per-column rules, matches peers to slots by
 * name, address or position, takes announcements only when an address proves the slot, defers
 * writes to the heartbeat and frames the icons of heard stations. Each test builds a Station
 * fixture that wires one mapper array, logging services, controls and icons into a StationList
 * over a fresh temporary folder and a manual clock. Tests shape slots with Put, call the list,
 * then check the slots, the file text or the event log.
 */
#include "location/stationlist.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/controls.h"
#include "core/errorlog.h"
#include "core/form.h"
#include "core/numbertext.h"
#include "location/calibration.h"
#include "location/mapper.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/msgbox.h"
#include "platform/vberror.h"
#include "support/eventlog.h"
#include "support/qtenv.h"

namespace pv {
namespace {

// The event log deletes a file last written on another day, so the clock
// runs on today's date (whole seconds) for the log lines to stay readable.
double TodayWholeSecond() {
  // Now() counts days, so multiplying by 86400 gives seconds; flooring that and dividing back
  // drops the part below one second, keeping times that the file writes and reads as whole seconds
  // equal.
  return std::floor(SystemClock().Now() * 86400.0) / 86400.0;
}

// One station's list with all it touches, in a fresh working folder.
struct Station : testing::WithQtApp {
  // Every slot gets the map file name MAP_2000.BMP. That is the name the saved lines show, and
  // saving puts it back into a blank name.
  explicit Station(LocaleProfile loc = LocaleProfile::Dot()) : locale(loc) {
    CreateMappers(mappers, "", "MAP_2000.BMP");
    // With the update option off, announcements change the list in memory only. The announce tests
    // that need a file turn it on themselves.
    optUpdate.SetDesignValue(0);
  }

  // Members are built in declaration order. The folder must exist before files reads its path, the
  // log needs files, clock, locale and the error state, services wraps the log, and list comes
  // last because its environment holds references to the members above it.
  QTemporaryDir tmp;
  Files files{tmp.path().toStdString()};
  // The clock stands still unless a test advances it. Heard times therefore compare exactly with
  // clock.Now().
  ManualClock clock{TodayWholeSecond(), 1000};
  LocaleProfile locale;
  ErrState err;
  ScriptedErrorBox box;
  ErrorLogState logState;
  LogEnv log{files, clock, locale, err, box, logState};
  Services services = Services::Of(log);
  CheckBox optUpdate;
  ListControl cmbRemoteHost;
  MapperArray mappers;
  // The stations' icons, found by slot index as the window finds them.
  std::array<PictureBox, kNumberOfMappers + 1> icons =
      detail::MakeControlArray<PictureBox, kNumberOfMappers + 1>(16, 16);
  // The list owns none of these. It works on the fixture's mappers, controls and icons through the
  // references in its environment.
  StationList list{StationListEnv{mappers, services, optUpdate, cmbRemoteHost, icons}};

  // Slots 1 to 100 are the list's. Slot 0 exists in the array but lies outside the list, and tests
  // use it to check that nothing reaches it.
  ClassMapper& M(int i) { return *mappers[static_cast<size_t>(i)]; }

  // An active station as the reader would leave it.
  ClassMapper& Put(int i, std::string name, std::string ip, double lon, double lat) {
    // Put fills the fields that an active slot carries after a read. The tests that need an
    // inactive slot clear RemoteX and the remote name again.
    ClassMapper& m = M(i);
    m.sRemoteName = std::move(name);
    m.sIP = std::move(ip);
    m.Longitude = lon;
    m.Latitude = lat;
    // RemoteX gets the longitude too. Updates check it alongside Longitude.
    m.RemoteX = lon;
    return m;
  }

  // Both helpers go through Files, so they work relative to the temporary folder.
  std::string ListFile() const { return files.ReadAll(kStationListFile); }
  void WriteList(const std::string& bytes) { files.WriteAll(kStationListFile, bytes); }
  std::string EventLog() const { return testing::EventLog(files, clock); }
};

// Splits on CRLF only, so a lone LF or CR stays inside a line. A trailing CRLF adds no empty line:
// "a\r\nb" gives {"a", "b"}, and "a\r\n" gives {"a"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    out.push_back(text.substr(start, end - start));
  }
  // A last piece without its CRLF is kept. This is how the tests see a file cut mid-line.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// A file line from its twelve columns.
std::string Row(const std::vector<std::string>& cols, const std::string& sep = "; ") {
  std::string s;
  // The separator goes only between columns, never after the last one. With the default, {"a",
  // "b"} becomes "a; b".
  for (size_t k = 0; k < cols.size(); ++k) s += (k ? sep : "") + cols[k];
  return s;
}

// ---------------------------------------------------------------- save --

TEST(StationListFile, SaveWritesTwelveAlignedColumnsInTheLocalesForm) {
  // Each case pairs a locale with the exact text of slot 1, which is active, and slot 2, which is
  // not. The comma locale changes the decimal mark and also the date separators. An inactive slot
  // writes zeros, blanks and the zero date 1899/12/30.
  struct Case {
    LocaleProfile locale;
    std::string active, inactive;
  } cases[] = {
      {LocaleProfile::Dot(),
       "Station 01;  004.43579;  50.93272; MAP_2000.BMP; pSD1.dat  ; 192.0.2.7; Alpha;  01.50;  "
       "1.00;  0000123; 2026/12/13 11:55:02;                ",
       "Station 02;  000.00000;  00.00000; MAP_2000.BMP; pSD2.dat  ;          ;      ;  00.00;  "
       "0.00;  0000000; 1899/12/30 00:00:00;                "},
      {LocaleProfile::Comma(),
       "Station 01;  004,43579;  50,93272; MAP_2000.BMP; pSD1.dat  ; 192.0.2.7; Alpha;  01,50;  "
       "1,00;  0000123; 2026.12.13 11:55:02;                ",
       "Station 02;  000,00000;  00,00000; MAP_2000.BMP; pSD2.dat  ;          ;      ;  00,00;  "
       "0,00;  0000000; 1899.12.30 00:00:00;                "},
  };
  for (const Case& c : cases) {
    Station st(c.locale);
    ClassMapper& a = st.Put(1, "Alpha", "192.0.2.7", 4.43579, 50.93272);
    a.dCorrectionAngle = 1.5;
    a.dBalance = 1.0;
    // The file's pre-drift column holds 123 for this value.
    a.Corr->SetPreDrift(123.9);
    // Slot 1 is heard at a fixed date, so its line can be compared whole.
    a.dLastHeared = MakeDate(2026, 12, 13, 11, 55, 2);
    a.sRemoteIP = "198.51.100.1";  // dropped: a numeric address needs none
    // A map name of blanks only is replaced by the default name when the list is saved.
    st.M(2).MapFilenamePicture4 = "  ";
    st.list.StationListSave();

    const std::string text = st.ListFile();
    const auto lines = Lines(text);
    // The file always holds one line per slot, 100 in all, each ended by CRLF. Local names take
    // two digits up to 99 and three digits for 100.
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(lines[0], c.active);
    EXPECT_EQ(lines[1], c.inactive);
    EXPECT_EQ(lines[98].substr(0, 12), "Station 99; ");
    EXPECT_EQ(lines[99].substr(0, 13), "Station 100; ");
    // Saving clears the remote address, so the numeric address dropped above is gone from memory
    // too.
    EXPECT_EQ(st.M(1).sRemoteIP, "");
    EXPECT_EQ(st.M(2).MapFilenamePicture4, "MAP_2000.BMP");
  }
}

// Every stored field is saved in one locale and read back by a fresh station in that same locale.
TEST(StationListFile, RoundTripKeepsEveryStoredFieldInBothLocales) {
  for (const LocaleProfile loc : {LocaleProfile::Dot(), LocaleProfile::Comma()}) {
    Station st(loc);
    // The added 0.4 seconds shows that the heard time comes back cut to the whole second.
    const double heard = MakeDate(2026, 11, 2, 7, 8, 9) + 0.4 / 86400.0;
    ClassMapper& a = st.Put(7, "Alpha Station", "station.example.org", -3.70379, 40.41678);
    a.sRemoteIP = "192.0.2.70";
    a.MapFilenamePicture4 = "MAP_SPAIN.BMP";
    a.pSDdat = "pSD_-3_40.dat";
    a.dCorrectionAngle = -2.25;
    a.dBalance = 0.5;
    a.Corr->SetPreDrift(-4567.8);
    a.dLastHeared = heard;
    // Slot 100 sits at the far corner of the allowed range, near the latitude limit, so the last
    // line is checked as well.
    ClassMapper& z = st.Put(100, "Zulu", "203.0.113.100", 179.5, -88.5);
    z.dLastHeared = heard;
    st.list.StationListSave();

    Station back(loc);
    back.WriteList(st.ListFile());
    // The median is fed before reading so the check below can show that the read empties it,
    // leaving length 0 at capacity 10.
    back.M(7).Corr->TOAMedian.Update(1.0);
    back.list.StationListGet();

    const ClassMapper& r = back.M(7);
    EXPECT_TRUE(r.MapperActive());
    EXPECT_EQ(r.sLocalName, "Station 07");
    EXPECT_EQ(r.sRemoteName, "Alpha Station");
    EXPECT_EQ(r.sIP, "station.example.org");
    EXPECT_EQ(r.sRemoteIP, "192.0.2.70");
    EXPECT_EQ(r.MapFilenamePicture4, "MAP_SPAIN.BMP");
    EXPECT_EQ(r.pSDdat, "pSD_-3_40.dat");
    EXPECT_DOUBLE_EQ(r.Longitude, -3.70379);
    EXPECT_DOUBLE_EQ(r.Latitude, 40.41678);
    EXPECT_DOUBLE_EQ(r.RemoteX, -3.70379);
    EXPECT_DOUBLE_EQ(r.dCorrectionAngle, -2.25);
    // The balance was saved as 0.5 yet reads back as 1.0. Reading sets it to 1.0 whatever the file
    // holds.
    EXPECT_DOUBLE_EQ(r.dBalance, 1.0);
    // A pre-drift of -4567.8 comes back as -4568.
    EXPECT_DOUBLE_EQ(r.Corr->dPreDrift, -4568.0);
    EXPECT_EQ(r.Corr->TOAMedian.Length(), 0);
    EXPECT_EQ(r.Corr->TOAMedian.Size(), 10);
    EXPECT_DOUBLE_EQ(r.dLastHeared, MakeDate(2026, 11, 2, 7, 8, 9));
    EXPECT_EQ(back.M(100).sLocalName, "Station 100");
    EXPECT_EQ(back.M(100).sRemoteName, "Zulu");
    EXPECT_DOUBLE_EQ(back.M(100).Latitude, -88.5);
    // Inactive slots come back inactive, with the placeholder address.
    EXPECT_FALSE(back.M(8).MapperActive());
    EXPECT_EQ(back.M(8).sIP, "0.0.0.0");
    EXPECT_EQ(back.M(8).sLocalName, "Station 08");
    // Slot 0 is not in the file, so it keeps the name it was built with.
    EXPECT_EQ(back.M(0).sLocalName, "Station 1");
    EXPECT_FALSE(back.files.ArchiveFlag(kStationListFile));
  }
}

// ---------------------------------------------------------------- read --

struct ReadCase {
  const char* what;
  std::string line;
  bool active;
  std::string name, ip;
  double lon, lat;
  double heardAgoMinutes;  // -1: the date in the line
};

// Each case writes a single line into the file and reads it. The other 99 slots are not checked.
TEST(StationListFile, ReaderRulesPerLine) {
  const std::string date = "2026/12/01 10:00:00";
  // Varies only the columns that the rules look at: longitude, latitude, name and date.
  const auto row = [&](const std::string& lon, const std::string& lat, const std::string& name,
                       const std::string& when) {
    return Row({"Station 01", lon, lat, "MAP_2000.BMP", "pSD1.dat", "192.0.2.1", name, "1.00",
                "1.00", "0", when, ""});
  };
  const ReadCase cases[] = {
      {"plain", row("8.5", "47.25", "Bravo", date), true, "Bravo", "192.0.2.1", 8.5, 47.25, -1},
      {"comma decimals", row("8,5", "47,25", "Bravo", date), true, "Bravo", "192.0.2.1", 8.5,
       47.25, -1},
      {"name 0", row("8.5", "47.25", "0", date), false, "", "0.0.0.0", 8.5, 47.25, -1},
      {"latitude 89", row("8.5", "89.0", "Bravo", date), false, "", "0.0.0.0", 8.5, 89, -1},
      {"latitude -89", row("8.5", "-89.0", "Bravo", date), false, "", "0.0.0.0", 8.5, -89, -1},
      {"longitude 180", row("180.0", "47.25", "Bravo", date), false, "", "0.0.0.0", 180, 47.25,
       -1},
      {"longitude 0", row("0", "47.25", "Bravo", date), false, "", "0.0.0.0", 0, 47.25, -1},
      {"longitude not a number", row("east", "47.25", "Bravo", date), false, "", "0.0.0.0", 0,
       47.25, -1},
      {"empty date", row("8.5", "47.25", "Bravo", ""), true, "Bravo", "192.0.2.1", 8.5, 47.25, 30},
      {"date not a date", row("8.5", "47.25", "Bravo", "yesterday"), true, "Bravo", "192.0.2.1",
       8.5, 47.25, 30},
      {"comma only",
       Row({"Station 01", "8.5", "47.25", "MAP_2000.BMP", "pSD1.dat", "192.0.2.1", "Bravo", "1",
            "1", "0", date, ""},
           ","),
       true, "Bravo", "192.0.2.1", 8.5, 47.25, -1},
      // ";;" drops the empty map column: the calibration file lands in column 4
      // and the name in column 6, the date column holds the pre-drift.
      {"double semicolon",
       "Station 01; 8.5; 47.25;; pSD1.dat; 192.0.2.1; Bravo; 1.00; 1.00; 0; " + date + ";",
       true, "1.00", "Bravo", 8.5, 47.25, 30},
  };
  for (const ReadCase& c : cases) {
    Station st;
    st.WriteList(c.line + "\r\n");
    st.list.StationListGet();
    const ClassMapper& m = st.M(1);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.MapperActive(), c.active);
    EXPECT_EQ(m.sRemoteName, c.name);
    EXPECT_EQ(m.sIP, c.ip);
    EXPECT_DOUBLE_EQ(m.Longitude, c.lon);
    EXPECT_DOUBLE_EQ(m.Latitude, c.lat);
    EXPECT_DOUBLE_EQ(m.dBalance, 1.0);
    // Minutes turn into days by dividing by 1440. Thirty minutes ago is Now() minus 0.0208333.
    const double expected = c.heardAgoMinutes < 0 ? MakeDate(2026, 12, 1, 10, 0, 0)
                                                  : st.clock.Now() - c.heardAgoMinutes / 1440.0;
    // The slot's balance starts at 1.0, and the read leaves it at 1.0 even though the row holds
    // "1.00" in that column.
    EXPECT_NEAR(m.dLastHeared, expected, 1e-9);
  }
}

// A line of three columns sets only the name column and the position.
TEST(StationListFile, ShortLineKeepsUnreachedFieldsAndShortFileKeepsLaterSlots) {
  Station st;
  ClassMapper& a = st.Put(1, "Old", "192.0.2.1", 5, 45);
  a.dCorrectionAngle = 3;
  a.dBalance = 0.2;
  a.MapFilenamePicture4 = "MAP_OLD.BMP";
  a.Corr->SetPreDrift(77);
  a.dLastHeared = MakeDate(2026, 1, 1);
  st.Put(2, "Second", "192.0.2.2", 6, 46);
  // The file holds one line, so slot 2 is never reached and keeps what Put gave it.
  st.WriteList("Station 01; 9.5; 48.5\r\n");
  st.list.StationListGet();
  EXPECT_DOUBLE_EQ(a.Longitude, 9.5);
  EXPECT_DOUBLE_EQ(a.Latitude, 48.5);
  EXPECT_EQ(a.sRemoteName, "Old");  // no validity check without column 7
  EXPECT_EQ(a.sIP, "192.0.2.1");
  EXPECT_EQ(a.MapFilenamePicture4, "MAP_OLD.BMP");
  EXPECT_DOUBLE_EQ(a.Corr->dPreDrift, 77);
  EXPECT_DOUBLE_EQ(a.dLastHeared, MakeDate(2026, 1, 1));
  EXPECT_DOUBLE_EQ(a.dCorrectionAngle, 0);  // reset by every line read
  EXPECT_DOUBLE_EQ(a.dBalance, 1.0);
  EXPECT_EQ(st.M(2).sRemoteName, "Second");
  EXPECT_TRUE(st.M(2).MapperActive());
}

// Without a file the slots keep the names they were built with, which for slot 1 is "Station 2".
// Only a read renames them to the file's two-digit form.
TEST(StationListFile, MissingFileChangesNothing) {
  Station st;
  st.Put(1, "Alpha", "192.0.2.1", 5, 45);
  EXPECT_NO_THROW(st.list.StationListGet());
  EXPECT_EQ(st.M(1).sRemoteName, "Alpha");
  EXPECT_EQ(st.M(1).sLocalName, "Station 2");
}

// What the reader says of the file it read, for the station to keep a
// damaged one aside: its own file reads whole in either locale, and a cut
// or garbled line, fewer than 100 lines or an empty file are damage.
TEST(StationListFile, TheReaderSaysWhetherTheFileReadToItsEnd) {
  // The reference file is written with a comma decimal mark. It must still read whole in a fresh
  // station that uses the dot locale.
  std::string whole;
  {
    Station st(LocaleProfile{.decimal = ','});
    st.Put(1, "Alpha", "192.0.2.1", 4.43579, 50.93272).dCorrectionAngle = -3.5;
    st.Put(2, "Beta", "beta.example", 5.5, 51.5);
    st.list.StationListSave();
    whole = st.ListFile();
    EXPECT_EQ(st.list.StationListGet().state, FileRead::State::kWhole);
  }
  // line2 and line3 are the byte offsets where the second and third lines start.
  const std::size_t line2 = whole.find("\r\n") + 2;
  const std::size_t line3 = whole.find("\r\n", line2) + 2;
  std::string garbled = whole;
  garbled.replace(garbled.find(';', line2) + 1, 3, " x ");  // the longitude of line 2
  // An empty damage text means the file read whole. Otherwise it is the exact reason the reader
  // reports.
  const struct Case {
    const char* name;
    std::string text;
    const char* damage;  // "" for whole
  } cases[] = {
      {"its own file", whole, ""},
      {"more than 100 lines", whole + "Station 101; 1; 1\r\n", ""},
      {"cut inside its first line", whole.substr(0, 30), "it ends inside line 1"},
      {"cut after two lines", whole.substr(0, line3), "it ends after 2 of 100 lines"},
      {"cut inside the last line's blanks", whole.substr(0, whole.size() - 4), "it ends inside line 100"},
      {"empty", "", "it is empty"},
      {"a column that is no number", garbled, "line 2 does not read"},
      {"a line of three columns", "Station 01; 9.5; 48.5\r\n" + whole.substr(line2),
       "line 1 does not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station st;
    st.WriteList(c.text);
    const FileRead r = st.list.StationListGet();
    // damaged() must agree with whether a reason was given.
    EXPECT_EQ(r.damaged(), *c.damage != 0);
    EXPECT_EQ(r.damage, c.damage);
  }
  // What a cut file holds is still read: the first station of a list cut
  // after its second line.
  Station st;
  // A file cut after two lines is damaged, but its two stations are still taken into the slots.
  st.WriteList(whole.substr(0, line3));
  st.list.StationListGet();
  EXPECT_EQ(st.M(1).sRemoteName, "Alpha");
  EXPECT_EQ(st.M(2).sRemoteName, "Beta");
  Station none;
  // With no file at all the state is kNone, which sets a first start apart from a damaged file.
  EXPECT_EQ(none.list.StationListGet().state, FileRead::State::kNone) << "a first start";
}

// Bytes and numbers that no saved file would hold must neither throw nor stop the slots from
// saving and reading back.
TEST(StationListFile, ReaderSurvivesHostileContentAndTheListStillSaves) {
  Station st;
  std::string text;
  // NUL and high bytes, overflowing numbers, a huge line, separators only.
  text += std::string("Station 01; 8.5; 47.25; MAP") + '\0' + "X.BMP; pSD1.dat; 192.0.2.1; N\xE4me" +
          '\x01' + "; 1e999; -1e999; 1e999; 2026/12/01 10:00:00; \r\n";
  // A longitude that overflows reads as 0, and a longitude of 0 marks the slot inactive.
  text += "Station 02; 1e999; 47.25; m; p; 192.0.2.2; Two; 0; 0; 0; ; \r\n";
  text += "Station 03; 8.5; " + std::string(2'000'000, '9') + "; m; p; 192.0.2.3; Three\r\n";
  // Lines of separators only, a line ended by a bare LF, an empty line and raw high bytes ended by
  // a lone CR come next, before the numbered rows.
  text += std::string(300'000, ';') + "\r\n";
  text += std::string(300'000, ',') + "\n";
  text += "\r\n";
  text += std::string("\xFF\xFE\x00\x80", 4) + "\r";
  // The rows run past 100. Slot 100 must still be filled by position, and the extra lines must not
  // overrun the array.
  for (int i = 8; i <= 120; ++i) {
    text += Row({"Station " + std::to_string(i), "8." + std::to_string(i), "47", "m", "p",
                 "192.0.2." + std::to_string(i), "S" + std::to_string(i), "0", "0", "0", "", ""}) +
            "\r\n";
  }
  st.WriteList(text);
  ASSERT_NO_THROW(st.list.StationListGet());

  EXPECT_TRUE(st.M(1).MapperActive());
  EXPECT_EQ(st.M(1).MapFilenamePicture4, std::string("MAP\0X.BMP", 9));
  EXPECT_DOUBLE_EQ(st.M(1).dCorrectionAngle, 0);  // overflow reads 0
  EXPECT_DOUBLE_EQ(st.M(1).Corr->dPreDrift, 0);
  EXPECT_FALSE(st.M(2).MapperActive());
  EXPECT_FALSE(st.M(3).MapperActive());  // 10^2000000 latitude reads 0
  // A line with nothing in its first column leaves that slot's local name empty.
  EXPECT_EQ(st.M(6).sLocalName, "");
  EXPECT_EQ(st.M(100).sRemoteName, "S100");
  EXPECT_EQ(st.M(100).sLocalName, "Station 100");

  // Whatever the read took in, the save still writes exactly 100 lines, and a second station reads
  // them back.
  ASSERT_NO_THROW(st.list.StationListSave());
  EXPECT_EQ(Lines(st.ListFile()).size(), 100u);
  Station back;
  back.WriteList(st.ListFile());
  back.list.StationListGet();
  EXPECT_EQ(back.M(100).sRemoteName, "S100");
  EXPECT_EQ(back.M(1).sIP, "192.0.2.1");
}

// Aligning every line to a name of thousands of characters made each
// write of the list a hundred times that long.
TEST(StationListFile, ALongEntryIsKeptWholeWithoutWideningTheOtherLines) {
  // One name of 5000 characters and a map name of over 300 characters sit in slot 1.
  Station st;
  const std::string longName(5000, 'N');
  st.Put(1, longName, "192.0.2.7", 4.5, 50.5).MapFilenamePicture4 = std::string(300, 'M') + ".BMP";
  st.Put(2, "Short", "192.0.2.8", 5.5, 51.5);
  st.list.StationListSave();
  const std::string text = st.ListFile();
  // Padding every line to the long entry would give roughly 100 × 5000 bytes. The limit of 50000
  // allows only the long line itself plus normal lines.
  EXPECT_LT(text.size(), 50'000u);
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 100u);
  // The other lines keep the normal name width of 64: "Short" plus 59 blanks, then the separator.
  EXPECT_NE(lines[1].find("; Short" + std::string(64 - 5, ' ') + ";"), std::string::npos) << lines[1];

  Station back;
  back.WriteList(text);
  back.list.StationListGet();
  EXPECT_EQ(back.M(1).sRemoteName, longName);
  EXPECT_EQ(back.M(1).MapFilenamePicture4, std::string(300, 'M') + ".BMP");
  EXPECT_EQ(back.M(2).sRemoteName, "Short");
}

// After a read, a slot's icon is shown exactly when the slot is active. Slot 2 is named "0" and so
// stays hidden.
TEST(StationListFile, IconFollowsActivityAndListShowsNames) {
  Station st;
  PictureBox& icon1 = st.icons[1];
  PictureBox& icon2 = st.icons[2];
  icon1.SetVisible(false);
  st.WriteList(Row({"Station 01", "8.5", "47.25", "m", "p", "192.0.2.1", "Alpha", "0", "0", "0",
                    "", ""}) +
               "\r\n" +
               Row({"Station 02", "8.5", "47.25", "m", "p", "192.0.2.2", "0", "0", "0", "0", "",
                    ""}) +
               "\r\n");
  st.list.StationListGet();
  EXPECT_TRUE(icon1.Visible());
  EXPECT_FALSE(icon2.Visible());

  // The stale item checks that StationListTo clears the control before it fills it.
  st.cmbRemoteHost.AddItem("stale");
  st.list.StationListTo(st.cmbRemoteHost);
  // One item per slot. An inactive slot shows an empty text, and each item's data is its slot
  // number, from 1 to 100.
  ASSERT_EQ(st.cmbRemoteHost.ListCount(), 100);
  EXPECT_EQ(st.cmbRemoteHost.Items()[0], "Alpha");
  EXPECT_EQ(st.cmbRemoteHost.Items()[1], "");
  EXPECT_EQ(st.cmbRemoteHost.ItemData(0), 1);
  EXPECT_EQ(st.cmbRemoteHost.ItemData(99), 100);
}

// ------------------------------------------------------------ matching --

TEST(StationListMatch, IsStationKnownIPAndStationGet) {
  Station st;
  // Names are compared trimmed and without regard to case. Addresses are trimmed too. A position
  // must match exactly: a latitude off by 0.000001 no longer matches.
  st.Put(2, " Alpha ", "192.0.2.2", 5, 45);
  ClassMapper& h = st.Put(3, "Hosted", "gamma.example.org", 6, 46);
  h.sRemoteIP = "192.0.2.3";
  st.Put(4, "", "192.0.2.4", 7, 47);
  // Slot 5 has an address but no name or RemoteX, so it counts as inactive.
  st.M(5).sIP = "192.0.2.5";  // inactive

  EXPECT_TRUE(st.list.IsStation(2, "ALPHA", "x", 0, 0));
  EXPECT_TRUE(st.list.IsStation(2, "x", " 192.0.2.2 ", 0, 0));
  EXPECT_TRUE(st.list.IsStation(2, "x", "x", 5, 45));
  EXPECT_FALSE(st.list.IsStation(2, "x", "x", 5, 45.000001));
  // A slot listed by host name is also matched through the numeric address it was last reached at.
  EXPECT_TRUE(st.list.IsStation(3, "x", "192.0.2.3", 0, 0));
  EXPECT_TRUE(st.list.IsStation(4, "", "198.51.100.1", 0, 0));  // empty name matches empty
  EXPECT_FALSE(st.list.IsStation(5, "x", "192.0.2.5", 0, 0));   // inactive
  // Indexes 0, 101, -1 and the largest int16_t all lie outside the list and match nothing.
  for (int16_t bad : {int16_t{0}, int16_t{101}, int16_t{-1}, int16_t{32767}}) {
    EXPECT_FALSE(st.list.IsStation(bad, "", "", 0, 0)) << bad;
    EXPECT_FALSE(st.list.KnownIP(bad, "192.0.2.2")) << bad;
  }

  // KnownIP compares addresses whether or not the slot is active. IsStation refuses an inactive
  // slot.
  EXPECT_TRUE(st.list.KnownIP(5, "192.0.2.5"));  // active or not
  EXPECT_TRUE(st.list.KnownStation("192.0.2.3"));
  EXPECT_FALSE(st.list.KnownStation("198.51.100.9"));
  // StationGet gives the slot whose address matches, with blanks trimmed, and 0 when none does.
  EXPECT_EQ(st.list.StationGet(" gamma.example.org"), 3);
  EXPECT_EQ(st.list.StationGet("192.0.2.5"), 5);
  EXPECT_EQ(st.list.StationGet("198.51.100.9"), 0);
  EXPECT_TRUE(StationList::StationListIndexValid(1));
  EXPECT_TRUE(StationList::StationListIndexValid(100));
  EXPECT_FALSE(StationList::StationListIndexValid(0));
  EXPECT_FALSE(StationList::StationListIndexValid(101));
}

TEST(StationListMatch, UpdateStationMovesFieldsAndLogsOldAndNew) {
  Station st;
  ClassMapper& m = st.Put(4, "Delta", "192.0.2.4", 7.5, 47);
  m.dLastHeared = 1.0;
  // changed starts true so the test can see UpdateStation clear it when nothing moves.
  bool changed = true;
  st.list.UpdateStation(4, " delta ", "192.0.2.4", 7.5, 47, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(m.sRemoteName, "Delta");
  // Even an update that changes nothing stamps the slot as heard now.
  EXPECT_DOUBLE_EQ(m.dLastHeared, st.clock.Now());

  st.list.UpdateStation(4, "Delta Two", "192.0.2.4", 8.25, 47.5, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(m.sRemoteName, "Delta Two");
  EXPECT_DOUBLE_EQ(m.Longitude, 8.25);
  EXPECT_DOUBLE_EQ(m.RemoteX, 8.25);
  const std::string log = st.EventLog();
  // A real change writes two log lines, first the old values and then the new ones. The line with
  // the old values ends in a blank before the CRLF.
  EXPECT_NE(log.find("   UpdateStation: 4 Delta 192.0.2.4 7.5 47 \r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("   UpdateStation: 4 Delta Two 192.0.2.4 8.25 47.5\r\n"), std::string::npos)
      << log;

  // A station that names itself "0" keeps its name, and one that moves to
  // a position the file keeps as 0 keeps its position: the file's reader
  // would take either for a free slot.
  st.list.UpdateStation(4, " 0", "192.0.2.4", 8.25, 47.5, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(m.sRemoteName, "Delta Two");
  // A longitude of 0.000001 would be written with five decimals as 0, which marks a free slot, so
  // the old longitude stays.
  st.list.UpdateStation(4, "Delta Two", "192.0.2.4", 0.000001, 47.5, changed);
  EXPECT_FALSE(changed);
  EXPECT_DOUBLE_EQ(m.Longitude, 8.25);

  // Index outside the list: nothing happens.
  st.list.UpdateStation(0, "x", "192.0.2.4", 1, 1, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(st.M(0).sRemoteName, "");
}

TEST(StationListMatch, AMovedStationReadsTheCalibrationOfItsNewPlace) {
  // Tables that tell the places apart: a measured 95 is a true 90 at the
  // first place, a measured 85 is a true 90 at the second.
  const auto table = [](int measuredAt90) {
    // One "true;measured" pair per line for every 10 degrees from 0 to 170. All pairs are equal
    // except the one at 90.
    std::string t;
    for (int b = 0; b < 180; b += 10) t += std::to_string(b) + ";" + std::to_string(b == 90 ? measuredAt90 : b) + "\r\n";
    return t;
  };
  const std::string identity95 = table(95);
  const std::string identity85 = table(85);
  constexpr double kLon = 4.43579, kLat = 50.93272;
  struct Case {
    const char* what;
    double lon, lat;
    bool newPlaceHasTable;
    float measured;  // reads as a true 90 afterwards
  } cases[] = {
      {"both coordinates, to a place with its own table", 5.5, 51.25, true, 85.0f},
      {"one coordinate, to a place with its own table", kLon, 51.25, true, 85.0f},
      {"to a place without a table: the station's own goes with it", 5.5, 51.25, false, 95.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.files.MkDir("pSD");
    ClassMapper& m = st.Put(1, "Alpha", "192.0.2.1", kLon, kLat);
    // A slot's table file lies in the pSD folder and is named after the slot's position by
    // pSDFilename().
    const std::string oldFile = std::string(".\\pSD\\") + m.pSDFilename();
    st.files.WriteAll(oldFile, identity95);
    // At start-up the slot reads the table of the place it is listed at.
    m.pSDdat = "pSD1.dat";
    // Loading points pSDdat at the position-named file, so the table read is the one for where the
    // slot is listed.
    LoadCalibrationTable(m, st.files);
    ASSERT_EQ(m.pSDdat, oldFile);
    ASSERT_FLOAT_EQ(m.DestinToSource(95.0f), 90.0f);

    // This mapper serves only to learn which file name the new position gets.
    ClassMapper there;
    there.Longitude = c.lon;
    there.Latitude = c.lat;
    const std::string newFile = std::string(".\\pSD\\") + there.pSDFilename();
    // In the last case the new place has no table, so the station's own table must follow it
    // there.
    if (c.newPlaceHasTable) st.files.WriteAll(newFile, identity85);

    bool changed = false;
    st.list.UpdateStation(1, "Alpha", "192.0.2.1", c.lon, c.lat, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(m.pSDdat, newFile);
    EXPECT_FLOAT_EQ(m.DestinToSource(c.measured), 90.0f);
    // When the new place had no file, the old table is copied to it under the new name.
    EXPECT_EQ(st.files.ReadAll(newFile), c.newPlaceHasTable ? identity85 : identity95);
    // The old place keeps its table, and no third place gets one.
    EXPECT_EQ(st.files.ReadAll(oldFile), identity95);
    // Exactly two tables exist afterwards, the old place's and the new place's.
    EXPECT_EQ(st.files.ListFiles("pSD", "*.dat").size(), 2u);
  }
}

// A change of name alone leaves the position alone, so the table held in memory is not read again
// from disk.
TEST(StationListMatch, AStationThatStaysKeepsItsTable) {
  Station st;
  ClassMapper& m = st.Put(1, "Alpha", "192.0.2.1", 4.43579, 50.93272);
  // A table changed in memory (a drag calibration) is not read again.
  m.pD[9] = 95.0f;
  bool changed = false;
  st.list.UpdateStation(1, "Alpha Two", "192.0.2.1", 4.43579, 50.93272, changed);
  EXPECT_TRUE(changed);
  EXPECT_FLOAT_EQ(m.DestinToSource(95.0f), 90.0f);
}

// Blanks are trimmed. Semicolons and commas become blanks, control bytes and DEL are dropped, and
// bytes above 127 stay. The result is cut to 64 characters and then trimmed again. 63 x's followed
// by " yz" cut to 64 end in a blank, which is trimmed away, leaving 63 x's.
TEST(StationListMatch, CleanStationNameStripsWhatCouldBreakTheFile) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  Alpha  ", "Alpha"},
      {"Al;pha,Beta", "Al pha Beta"},
      {std::string("A\0l\x01p\x1Fh\x7F" "a\r\n", 10), "Alpha"},
      {";;, Name ,;", "Name"},
      {"M\xFC" "nchen", "M\xFC" "nchen"},
      {std::string(200, 'x'), std::string(64, 'x')},
      {std::string(63, 'x') + " yz", std::string(63, 'x')},
      {std::string(100000, ' ') + "late", "late"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanStationName(c.in), c.out) << c.in.substr(0, 20);
}

// ------------------------------------------------------------ announce --

std::vector<std::string> Announce(const std::string& name, double lon, double lat) {
  // The fields of a hello: an empty first field, the name, then longitude and latitude as
  // dot-decimal text.
  return {"", name, NumberText(lon, LocaleProfile::Dot()), NumberText(lat, LocaleProfile::Dot())};
}

TEST(StationListAnnounce, IgnoredAnnouncements) {
  const struct {
    const char* what;
    std::string name, address, own;
    // Cases that do not set a position announce 9 E, 49 N, which the reader accepts.
    double lon = 9, lat = 49;
  } cases[] = {
      {"new station", " new station ", "203.0.113.9", "192.0.2.250"},
      {"own address", "Echo", "192.0.2.250", "192.0.2.250"},
      {"no address", "Echo", "0.0.0.0", "192.0.2.250"},
      {"not dotted", "Echo", "localhost", "192.0.2.250"},
      // A hello's position is only known to be a number: one that the
      // list's reader would drop must not take a slot.
      {"latitude off the globe", "Echo", "203.0.113.9", "192.0.2.250", 9, 95},
      {"longitude off the globe", "Echo", "203.0.113.9", "192.0.2.250", 200, 49},
      {"latitude at the limit", "Echo", "203.0.113.9", "192.0.2.250", 9, -89},
      {"longitude 0", "Echo", "203.0.113.9", "192.0.2.250", 0, 49},
      // The file keeps five decimals: this one would be written as 0.
      {"longitude that the file keeps as 0", "Echo", "203.0.113.9", "192.0.2.250", 0.000001, 49},
      {"latitude that the file keeps as 89", "Echo", "203.0.113.9", "192.0.2.250", 9, 88.999999},
      // The reader takes a station named "0" for a free slot: the next
      // reading would drop it.
      {"named like a free slot", " 0", "203.0.113.9", "192.0.2.250"},
  };
  for (const auto& c : cases) {
    Station st;
    st.optUpdate.SetDesignValue(1);
    // The slot is preset to 5 so the test can see it reset to -1 for an ignored announcement.
    int16_t slot = 5;
    st.list.StationListUpdateRemote(Announce(c.name, c.lon, c.lat), c.address, "", c.own, slot);
    EXPECT_EQ(slot, -1) << c.what;
    EXPECT_FALSE(st.M(1).MapperActive()) << c.what;
    // With saving switched on, an ignored hello must still leave the file unwritten.
    EXPECT_FALSE(st.files.FileExists(kStationListFile)) << c.what;
  }
}

// A peer that only claims a listed station's name or position cannot move
// that station's address; the address it speaks from, or the address this
// station connected to, is what proves it.
TEST(StationListAnnounce, OnlyTheAddressProvesAListedStation) {
  // Each case gives slot 3 before the hello, what the hello claims and the sender's address, then
  // slot 3 afterwards. The expected slot is -1 when the claim is refused.
  struct Case {
    const char* what;
    bool active;
    std::string ip, remoteIP;
    std::string claimName;
    double claimLon, claimLat;
    std::string sender, connectedTo;
    int slot;
    std::string ip2, remoteIP2, name2;
    double lon2;
    bool refused;
  };
  // A matching name or position is not enough while slot 3 has an address. Either the sender's
  // address or the connectedTo address must be the slot's. A host name matches connectedTo without
  // regard to case and is then kept, with the sender's address stored as the remote IP. A slot
  // without an address, or an inactive one, is taken by whoever claims it.
  const Case cases[] = {
      {"claim by name", true, "192.0.2.30", "", " gamma ", 11, 51, "203.0.113.9", "", -1,
       "192.0.2.30", "", "Gamma", 10, true},
      {"claim by position", true, "192.0.2.30", "", "Impostor", 10, 50, "203.0.113.9", "", -1,
       "192.0.2.30", "", "Gamma", 10, true},
      {"claim by address", true, "192.0.2.30", "", "Gamma Renamed", 10.5, 50, "192.0.2.30", "", 3,
       "192.0.2.30", "", "Gamma Renamed", 10.5, false},
      {"host name via connectedTo", true, "gamma.example.org", "192.0.2.31", "Gamma", 10, 50,
       "203.0.113.9", "GAMMA.Example.org", 3, "gamma.example.org", "203.0.113.9", "Gamma", 10,
       false},
      {"host name, claim by name", true, "gamma.example.org", "192.0.2.31", "Gamma", 10, 50,
       "203.0.113.9", "", -1, "gamma.example.org", "192.0.2.31", "Gamma", 10, true},
      {"host name, known numeric address", true, "gamma.example.org", "192.0.2.31", "Gamma B", 10,
       50, "192.0.2.31", "", 3, "gamma.example.org", "192.0.2.31", "Gamma B", 10, false},
      {"connectedTo of another host", true, "192.0.2.30", "", "Gamma", 10, 50, "203.0.113.9",
       "198.51.100.77", -1, "192.0.2.30", "", "Gamma", 10, true},
      {"slot without address", true, "", "", "GAMMA", 10.25, 50, "203.0.113.9", "", 3,
       "203.0.113.9", "", "Gamma", 10.25, false},
      {"inactive slot is free", false, "0.0.0.0", "", "Gamma", 10.75, 50, "203.0.113.9", "", 3,
       "203.0.113.9", "", "Gamma", 10.75, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.Put(1, "Other1", "198.51.100.1", 1, 41);
    st.Put(2, "Other2", "198.51.100.2", 2, 42);
    ClassMapper& g = st.Put(3, "Gamma", c.ip, 10, 50);
    g.sRemoteIP = c.remoteIP;
    g.dLastHeared = 1.0;
    if (!c.active) {
      g.RemoteX = 0;
      g.sRemoteName.clear();
    }
    int16_t slot = 0;
    st.list.StationListUpdateRemote(Announce(c.claimName, c.claimLon, c.claimLat), c.sender,
                                    c.connectedTo, "192.0.2.250", slot);
    EXPECT_EQ(slot, c.slot);
    EXPECT_EQ(g.sIP, c.ip2);
    EXPECT_EQ(g.sRemoteIP, c.remoteIP2);
    EXPECT_EQ(g.sRemoteName, c.name2);
    EXPECT_DOUBLE_EQ(g.Longitude, c.lon2);
    // A refused claim leaves the heard stamp at 1.0. An accepted one moves it.
    EXPECT_EQ(g.dLastHeared == 1.0, c.refused);
    if (!c.refused) {
      EXPECT_TRUE(g.MapperActive());
    }
    // No other slot took the claim.
    for (int i = 4; i <= 100; ++i) EXPECT_FALSE(st.M(i).MapperActive()) << i;
    EXPECT_EQ(st.M(1).sRemoteName, "Other1");
    // A refused claim is logged with slot 3, the cleaned name and the sender's address.
    const bool logged =
        st.EventLog().find("StationListUpdateRemote: refused 3 " + CleanStationName(c.claimName) +
                           " " + c.sender) != std::string::npos;
    EXPECT_EQ(logged, c.refused);
  }
}

TEST(StationListAnnounce, DirectUpdateOfAListedSlotNeedsItsAddress) {
  Station st;
  ClassMapper& g = st.Put(3, "Gamma", "192.0.2.30", 10, 50);
  g.dLastHeared = 1.0;
  bool changed = true;
  // An answer from an address other than the slot's changes nothing, not even the heard stamp, and
  // is logged as refused.
  st.list.UpdateStation(3, "Gamma", "203.0.113.9", 10, 50, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(g.sIP, "192.0.2.30");
  EXPECT_DOUBLE_EQ(g.dLastHeared, 1.0);
  EXPECT_NE(st.EventLog().find("UpdateStation: refused 3 Gamma 203.0.113.9"), std::string::npos);

  // The same answer on a connection this station opened to the slot's address.
  st.list.UpdateStation(3, "Gamma", "192.0.2.30", 10, 51, changed, "192.0.2.30");
  EXPECT_TRUE(changed);
  EXPECT_DOUBLE_EQ(g.Latitude, 51);
}

// Slot 3 is listed first under the same name. The hello comes from slot 4's address, so slot 4 is
// updated and slot 3 keeps its position.
TEST(StationListAnnounce, TheProvenSlotWinsOverAnEarlierNamesake) {
  Station st;
  st.Put(3, "Gamma", "192.0.2.30", 10, 50);
  st.Put(4, "Gamma", "192.0.2.40", 12, 52);
  int16_t slot = 0;
  st.list.StationListUpdateRemote(Announce("Gamma", 12.5, 52), "192.0.2.40", "", "192.0.2.250",
                                  slot);
  EXPECT_EQ(slot, 4);
  EXPECT_DOUBLE_EQ(st.M(4).Longitude, 12.5);
  EXPECT_DOUBLE_EQ(st.M(3).Longitude, 10);
}

TEST(StationListAnnounce, NewStationIsSavedAndReadBackWithACleanName) {
  Station st;
  st.optUpdate.SetDesignValue(1);
  st.Put(1, "Alpha", "198.51.100.1", 1, 41);
  int16_t slot = 0;
  // The name carries separators and a CRLF that would break the file apart if they were written
  // raw.
  const std::string evil = "Evil; 0; 0\r\nStation 02; 9; 9";
  st.list.StationListUpdateRemote(Announce(evil, 9.5, 49.5), "203.0.113.9", "", "192.0.2.250",
                                  slot);
  // Slot 1 is taken, so the newcomer gets the first free slot, 2.
  ASSERT_EQ(slot, 2);
  // Each semicolon has become a blank and the CR and LF have been dropped, which leaves doubled
  // blanks where "; " stood.
  EXPECT_EQ(st.M(2).sRemoteName, "Evil  0  0Station 02  9  9");
  EXPECT_EQ(st.M(2).sIP, "203.0.113.9");
  EXPECT_DOUBLE_EQ(st.M(2).RemoteX, 9.5);
  // The write waits for the heartbeat.
  EXPECT_FALSE(st.files.FileExists(kStationListFile));
  // The first StationListSavePending after the change writes the file and reports true. The file
  // text and the combo box below come from that write.
  EXPECT_TRUE(st.list.StationListSavePending());
  // Saved, read back and shown: the file kept its shape.
  const auto lines = Lines(st.ListFile());
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[1].substr(0, 12), "Station 02; ");
  EXPECT_EQ(st.M(2).sLocalName, "Station 02");
  EXPECT_EQ(st.M(2).sRemoteName, "Evil  0  0Station 02  9  9");
  // The new station's calibration file is named after its position.
  EXPECT_EQ(st.M(2).pSDdat, ".\\pSD\\pSD5000050000.dat");
  EXPECT_EQ(st.cmbRemoteHost.ListCount(), 100);
  EXPECT_EQ(st.cmbRemoteHost.Items()[1], "Evil  0  0Station 02  9  9");
  EXPECT_NE(st.EventLog().find("StationListUpdateRemote: 2 Evil  0  0Station 02  9  9 "
                               "203.0.113.9 9.5 49.5 True"),
            std::string::npos);

  // A second, unchanged announcement saves nothing again.
  st.files.Kill(kStationListFile);
  st.list.StationListUpdateRemote(Announce("Evil  0  0Station 02  9  9", 9.5, 49.5),
                                  "203.0.113.9", "", "192.0.2.250", slot);
  EXPECT_EQ(slot, 2);
  EXPECT_FALSE(st.list.StationListSavePending());
  EXPECT_FALSE(st.files.FileExists(kStationListFile));
}

TEST(StationListAnnounce, AFloodOfChangesIsWrittenOnceWithItsLatestContent) {
  // A peer that announces itself with alternating names changes its slot
  // at every hello; the list is written once per tick, as it is then.
  Station st;
  st.optUpdate.SetDesignValue(1);
  int16_t slot = 0;
  // Odd k announce "Flood One" and even k announce "Flood Two", and the longitude grows by 0.001
  // with each hello. The last is k = 199: "Flood One" at 9.5 + 0.199 = 9.699, written as
  // "009.69900".
  for (int k = 0; k < 200; ++k)
    st.list.StationListUpdateRemote(Announce(k % 2 ? "Flood One" : "Flood Two", 9.5 + k * 0.001, 49.5),
                                    "203.0.113.9", "", "192.0.2.250", slot);
  ASSERT_EQ(slot, 1);
  EXPECT_FALSE(st.files.FileExists(kStationListFile)) << "written at every hello";
  // A write that fails is asked for again at the next tick.
  const std::filesystem::path blocker = std::filesystem::path(st.tmp.path().toStdString()) / kStationListFile;
  std::filesystem::create_directory(blocker);
  EXPECT_THROW(st.list.StationListSavePending(), VbError);
  std::filesystem::remove(blocker);
  // The failed write stays pending, so the next call writes once the folder is gone.
  EXPECT_TRUE(st.list.StationListSavePending());
  const auto lines = Lines(st.ListFile());
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_NE(lines[0].find("Flood One"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("009.69900"), std::string::npos) << "the latest position: " << lines[0];
  EXPECT_EQ(st.cmbRemoteHost.Items()[0], "Flood One");
  // After a write, a call with nothing changed since writes nothing and reports false.
  EXPECT_FALSE(st.list.StationListSavePending()) << "nothing changed since";

  // A write asked for later, then the full write at shut-down: nothing is
  // left pending for a tick after it.
  st.list.StationListSaveLater();
  st.list.StationListSave();
  EXPECT_FALSE(st.list.StationListSavePending());
}

TEST(StationListAnnounce, WithoutTheOptionTheListChangesInMemoryOnly) {
  Station st;
  int16_t slot = 0;
  st.list.StationListUpdateRemote(Announce("Echo", 9.5, 49.5), "203.0.113.9", "", "192.0.2.250",
                                  slot);
  // The hello still takes slot 1 and sets its name. Only the write is skipped.
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(st.M(1).sRemoteName, "Echo");
  EXPECT_FALSE(st.files.FileExists(kStationListFile));
}

TEST(StationListAnnounce, FullListTakesNoNewStation) {
  Station st;
  // Every slot from 1 to 100 is active, at its own address and longitude.
  for (int i = 1; i <= 100; ++i) {
    st.Put(i, "S" + std::to_string(i), "198.51.100." + std::to_string(i), i * 0.5, 40);
  }
  int16_t slot = 0;
  st.list.StationListUpdateRemote(Announce("Newcomer", 9.25, 49.5), "203.0.113.9", "",
                                  "192.0.2.250", slot);
  // With no free slot, a stranger gets -1.
  EXPECT_EQ(slot, -1);
}

// ------------------------------------------------------------- display --

TEST(StationListDisplay, HeardStationsAreFramedUntilTheNextRound) {
  Station st;
  PictureBox& a = st.icons[1];
  PictureBox& b = st.icons[2];
  st.M(1).bOnline = true;
  // The z-order count is taken first so the test can see the framed icon brought to the front.
  const unsigned z = a.ZOrderCount();
  st.list.DisplayStationConnectionState();
  EXPECT_EQ(a.BorderStyle(), 1);
  EXPECT_EQ(b.BorderStyle(), 0);
  EXPECT_GT(a.ZOrderCount(), z);
  // Drawing the frame clears the online flag, so the next round removes the frame unless the
  // station is heard again.
  EXPECT_FALSE(st.M(1).bOnline);
  st.list.DisplayStationConnectionState();
  EXPECT_EQ(a.BorderStyle(), 0);
}

// ---------------------------------------------------------------- find --

TEST(StationListFind, FirstActiveSlotThatMatchesByNameAddressOrPosition) {
  Station st;
  // With no active slot there is nothing to match, and the result is -1.
  EXPECT_EQ(st.list.FindStation("", "127.0.0.57", 0.0, 0.0), -1);
  st.Put(9, "India", "127.0.0.57", 9, 49);
  EXPECT_EQ(st.list.FindStation("", "127.0.0.57", 0.0, 0.0), 9);
  // The name is compared trimmed and without regard to case, so "india " finds "India" even though
  // the address and position differ.
  EXPECT_EQ(st.list.FindStation("india ", "", 1.0, 1.0), 9);
  EXPECT_EQ(st.list.FindStation("", "", 9, 49), 9);
  // An active station without a name answers for any host, and an earlier
  // slot wins.
  st.Put(4, "", "192.0.2.4", 4, 44);
  // Slot 4 has no name and comes before slot 9, so it answers a host that neither slot's address
  // matches.
  EXPECT_EQ(st.list.FindStation("", "127.0.0.58", 0.0, 0.0), 4);
}

}  // namespace
}  // namespace pv
