/*
 * Tests the radar direction display, its trail of older dots and the pXY.dat trail file, the
 * 24-hour history picture and the two trigger pictures, with errors reported through the
 * environment that ReportEnvFixture supplies. DisplaysTest owns a trail and two 557 by 557
 * pictures: p1_ is drawn on, and p9_ is the clean copy whose colour fills wiped trail pixels.
 * Radar passes one detection to RadarUpdate with both pictures. HistoryPictureTest adds a scaled
 * history picture and colour tables built in a fixed order, and ScopeTest adds an amplitude
 * picture and an XY picture that are fed one frame at a time. Error cases script the box answers
 * in box_, count terminations in end_ and check the titles of the boxes shown.
 */
#include "support/reportenv.h"
#include "detection/displays.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/mathutil.h"
#include "detection/detector.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/msgbox.h"
#include "platform/picture.h"
#include "platform/vberror.h"
#include "support/filebytes.h"

namespace pv {
namespace {

using testing::ReadFile;
using testing::WriteFile;

namespace fs = std::filesystem;

// Fed as a bearing or an energy to drive the runtime-error path of the display routines.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kSize = 557;  // the direction display and the history picture
constexpr int kC = 278;     // centre pixel of the direction display
constexpr Color kBlack = 0;
constexpr Color kYellow = Rgb(255, 255, 0);
constexpr Color kCyan = Rgb(0, 255, 255);
// The tests expect kLocalPulseColour to appear as yellow and kRemotePulseColour as cyan on the
// direction display.
constexpr Color kWhite = Rgb(255, 255, 255);
// kRed and kGreen are the trace colours given to the amplitude and XY pictures, so counting them
// counts the points drawn.
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kGreen = Rgb(0, 255, 0);// A background where every pixel has its own colour, so that a pixel put
// back in the wrong place or painted by mistake shows.
Raster Pattern(int w, int h) {
  Raster r;
  r.width = w;
  r.height = h;
  // The product is formed in size_t so that large sizes cannot overflow int before the resize.
  r.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // For example, pixel (5, 5) gets Rgb(5, 5, 33). The blue part never drops below 30, so no
      // pixel of the pattern is black.
      r.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          Rgb(x % 200, y % 200, 30 + (x + y) % 7);
    }
  }
  return r;
}

// A working folder with the error log, a scripted error box and a
// terminator that only counts, plus the direction display and its clean
// copy at their real size.
class DisplaysTest : public ::testing::Test, protected testing::ReportEnvFixture {
 protected:
  // Every test that writes pXY.dat or a bitmap needs the temporary folder, so a failure to create
  // it stops the test here.
  void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }

  // Files written under this path, such as pXY.dat and MAP_Radar.bmp, are the ones files_ reads
  // and writes in the tests below.
  fs::path Root() const { return fs::path(tmp_.path().toStdString()); }

  // Position of a trail entry or dot on the direction display.
  Color At(const Picture& pic, int32_t x, int32_t y) const { return pic.Point(kC + x, kC - y); }

  // The defaults give a displayed range of -100 to 0 dB and the local pulse colour.
  void Radar(double direction, double energy, Color colour = kLocalPulseColour, double minDb = -100,
             double maxDb = 0) {
    RadarUpdate(trail_, p1_, p9_, direction, energy, minDb, maxDb, colour, env_);
  }

  // Holds the current dot in dotX and dotY and kTrailEntries older positions, each with the colour
  // it was added with.
  RadarTrail trail_;
  Picture p1_{kSize, kSize};
  Picture p9_{kSize, kSize};
};

// ---- direction display: dot and centre mark ------------------------------------

TEST_F(DisplaysTest, AStrongPulseSitsOnTheCentreUnderTheCentreMark) {
  // Energy 0 is the top of the -100 to 0 dB range, so the radius is 0 and the bearing makes no
  // difference.
  Radar(123, 0);  // at the top of the range: the centre
  EXPECT_EQ(trail_.dotX, 0);
  EXPECT_EQ(trail_.dotY, 0);
  // The dot covers 2 by 2 pixels, with its top-left pixel on the position and one more pixel right
  // and one more down.
  for (auto [x, y] : {std::pair{kC, kC}, {kC + 1, kC}, {kC + 1, kC + 1}, {kC, kC + 1}}) {
    EXPECT_EQ(p1_.Point(x, y), kWhite) << x << "," << y;
  }
  // The bar runs from cx - 2 to cx + 2, the upright from y = 2 to cy + 2.
  EXPECT_EQ(p1_.Point(kC - 2, kC), kYellow);
  EXPECT_EQ(p1_.Point(kC + 2, kC), kYellow);
  EXPECT_EQ(p1_.Point(kC + 3, kC), kBlack);
  EXPECT_EQ(p1_.Point(kC - 3, kC), kBlack);
  EXPECT_EQ(p1_.Point(kC, 2), kYellow);
  EXPECT_EQ(p1_.Point(kC, 1), kBlack);
  EXPECT_EQ(p1_.Point(kC, kC + 2), kYellow);
  EXPECT_EQ(p1_.Point(kC, kC + 3), kBlack);
  // A successful update shows no box, yet it still leaves its own name as the procedure that
  // errors are reported under.
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_EQ(state_.ctx.sErrProcName, "RadarUpdate");
}

struct DotCase {
  const char* name;
  // x and y are the expected dot position in display units, with east as +x and north as +y.
  double direction, energy, minDb, maxDb;
  int32_t x, y;
};

TEST_F(DisplaysTest, TheDotLiesAtTheBearingWithWeakPulsesOutside) {
  // Outer radius 557 / 2 - 4 = 274.5; halves go to the even neighbour.
  const DotCase cases[] = {
      {"north, weakest", 0, -100, -100, 0, 0, 274},
      {"east, weakest", 90, -100, -100, 0, 274, 0},
      {"south, half way", 180, -50, -100, 0, 0, -137},
      {"west, below the range", 270, -200, -100, 0, -274, 0},
      {"north-east, weakest", 45, -100, -100, 0, 194, 194},
      {"above the range: centre", 45, 10, -100, 0, 0, 0},
      {"empty range, energy on it: centre", 90, -50, -50, -50, 0, 0},
      {"empty range, energy above: centre", 90, -40, -50, -50, 0, 0},
      {"empty range, energy below: outside", 90, -60, -50, -50, 274, 0},
      {"inverted range: centre", 90, -70, -50, -80, 0, 0},
  };
  for (const DotCase& c : cases) {
    SCOPED_TRACE(c.name);
    Radar(c.direction, c.energy, kLocalPulseColour, c.minDb, c.maxDb);
    EXPECT_EQ(trail_.dotX, c.x);
    EXPECT_EQ(trail_.dotY, c.y);
    EXPECT_EQ(At(p1_, c.x, c.y), kWhite);
    // (x + 1, y - 1) is the lower-right pixel of the 2 by 2 dot, one column right and one row
    // down.
    EXPECT_EQ(At(p1_, c.x + 1, c.y - 1), kWhite);
  }
  EXPECT_TRUE(box_.shown.empty());
}

TEST_F(DisplaysTest, TheOldDotBecomesTheNewestTrailEntryAndItsPixelsArePutBack) {
  const Raster bg = Pattern(kSize, kSize);
  p1_.SetBackground(bg);
  p9_.SetBackground(bg);
  Radar(90, -100);                       // A at (274, 0)
  Radar(180, -100, kRemotePulseColour);  // B at (0, -274)
  Radar(270, -100);                      // C at (-274, 0)
  // An entry takes the colour of the call that moved it into the trail.
  EXPECT_EQ(trail_.pXYX[0], 0);
  EXPECT_EQ(trail_.pXYY[0], -274);
  EXPECT_EQ(trail_.pXYColor[0], kLocalPulseColour);
  EXPECT_EQ(trail_.pXYX[1], 274);
  EXPECT_EQ(trail_.pXYY[1], 0);
  EXPECT_EQ(trail_.pXYColor[1], kRemotePulseColour);
  // Entry 0 in the caller's colour, entry 1 already one step faded.
  EXPECT_EQ(At(p1_, 0, -274), kYellow);
  // Entry 1 is remote cyan after one step of fading.
  EXPECT_EQ(At(p1_, 274, 0), Rgb(0, 250, 250));
  // The other three pixels of the old dots show the background again.
  for (auto [x, y] : {std::pair{274, 0}, {0, -274}}) {
    // Each dot saves the pixels it covers, and moving the dot paints them back from the
    // background.
    EXPECT_EQ(At(p1_, x + 1, y), bg.At(kC + x + 1, kC - y));
    EXPECT_EQ(At(p1_, x + 1, y - 1), bg.At(kC + x + 1, kC - y + 1));
    EXPECT_EQ(At(p1_, x, y - 1), bg.At(kC + x, kC - y + 1));
  }
  // Nothing was under a dot before the first one: the centre keeps its
  // background where neither the centre mark nor the trail paints.
  EXPECT_EQ(p1_.Point(kC + 1, kC + 1), bg.At(kC + 1, kC + 1));

  // D's remote colour now paints C's old dot as entry 0, while B moves to entry 1 and fades from
  // yellow to (250, 250, 0).
  Radar(0, -100, kRemotePulseColour);  // D: C becomes entry 0, in cyan
  EXPECT_EQ(At(p1_, -274, 0), kCyan);
  EXPECT_EQ(At(p1_, 0, -274), Rgb(250, 250, 0));
}

// ---- direction display: trail ----------------------------------------------------

// 1001 distinct positions inside the circle, 6 pixels apart.
int32_t TrailX(int i) { return (i % 40) * 6 - 120; }
// Column i % 40 gives x from -120 to 114, and row i / 40 gives y from -80 to 70. Entry 1 is (-114,
// -80) and entry 1000 is (-120, 70), all well inside radius 274.
int32_t TrailY(int i) { return (i / 40) * 6 - 80; }

void FillTrail(RadarTrail& t) {
  // Fills all kTrailEntries entries with distinct positions in the local colour, which gives a
  // full trail for the fading and file tests.
  for (int i = 0; i < kTrailEntries; ++i) {
    t.pXYX[static_cast<size_t>(i)] = TrailX(i);
    t.pXYY[static_cast<size_t>(i)] = TrailY(i);
    t.pXYColor[static_cast<size_t>(i)] = kLocalPulseColour;
  }
}

struct AgeCase {
  int entry;
  Color given;     // the colour the entry was added with
  Color expected;  // kNoColor: wiped with the clean picture's colour
};

TEST_F(DisplaysTest, TrailEntriesFadeWithAgeAndTheOldestAreWipedFromTheCleanPicture) {
  const Color clean = Rgb(10, 20, 30);
  // p1_ is given a different grey so that a wiped pixel shows whether it took p9_'s colour.
  p9_.SetBackColor(clean);
  p1_.SetBackColor(Rgb(90, 90, 90));
  // Fading is checked against fixed values. Local yellow at entry 1 is (250, 250, 0), remote cyan
  // at entry 250 is (0, 125, 188) and local at entry 499 is (125, 0, 0). Entry 3, stored with
  // colour 0 as ClearpXY leaves it, fades like a local entry. From entry 996 onward the pixel is
  // wiped.
  const AgeCase cases[] = {
      {1, kLocalPulseColour, Rgb(250, 250, 0)},
      {2, kRemotePulseColour, Rgb(0, 249, 250)},
      {3, 0, Rgb(249, 248, 0)},
      {250, kRemotePulseColour, Rgb(0, 125, 188)},
      {251, kLocalPulseColour, Rgb(187, 124, 0)},
      {499, kLocalPulseColour, Rgb(125, 0, 0)},
      {500, kRemotePulseColour, Rgb(0, 0, 125)},
      {995, kLocalPulseColour, Rgb(1, 0, 0)},
      {996, kLocalPulseColour, kNoColor},
      {1000, kRemotePulseColour, kNoColor},
  };
  FillTrail(trail_);
  for (const AgeCase& c : cases) trail_.pXYColor[static_cast<size_t>(c.entry)] = c.given;
  PlotpXY(trail_, p1_, p9_, 0);
  for (const AgeCase& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(At(p1_, TrailX(c.entry), TrailY(c.entry)),
              c.expected == kNoColor ? clean : c.expected);
  }
  // Entry 0 is the caller's to draw; PlotpXY leaves its pixel alone.
  EXPECT_EQ(At(p1_, TrailX(0), TrailY(0)), Rgb(90, 90, 90));
}

TEST_F(DisplaysTest, EachDetectionMovesTheWholeTrailOnePlaceOlder) {
  const Color clean = Rgb(10, 20, 30);
  p9_.SetBackColor(clean);
  FillTrail(trail_);
  trail_.pXYColor[994] = kRemotePulseColour;
  // A full copy, used to check that each entry moves exactly one place.
  const RadarTrail before = trail_;
  // The first dot (0, 0) goes into entry 0.
  Radar(90, -100, kRemotePulseColour);
  EXPECT_EQ(trail_.pXYX[0], 0);
  EXPECT_EQ(trail_.pXYY[0], 0);
  EXPECT_EQ(trail_.pXYColor[0], kRemotePulseColour);
  for (size_t i = 1; i < static_cast<size_t>(kTrailEntries); ++i) {
    ASSERT_EQ(trail_.pXYX[i], before.pXYX[i - 1]) << i;
    ASSERT_EQ(trail_.pXYY[i], before.pXYY[i - 1]) << i;
    ASSERT_EQ(trail_.pXYColor[i], before.pXYColor[i - 1]) << i;
  }
  // Old entry 995 is now 996: wiped; old 994 (remote) is now 995: barely blue.
  EXPECT_EQ(At(p1_, TrailX(995), TrailY(995)), clean);
  EXPECT_EQ(At(p1_, TrailX(994), TrailY(994)), Rgb(0, 0, 1));
}

TEST_F(DisplaysTest, ClearingKeepsEntryZeroSoTheNextDetectionShowsItAsEntryOne) {
  Radar(90, -100);  // A
  Radar(0, -100);   // B; entry 0 = A
  // FillTrail overwrites entry 0, so A's position (274, 0) is put back by hand.
  FillTrail(trail_);
  trail_.pXYX[0] = 274;
  trail_.pXYY[0] = 0;
  // ClearpXY zeroes position and colour for entries 1 to 1000 and leaves entry 0 in place.
  ClearpXY(trail_);
  EXPECT_EQ(trail_.pXYX[0], 274);
  for (size_t i = 1; i < static_cast<size_t>(kTrailEntries); ++i) {
    ASSERT_EQ(trail_.pXYX[i], 0);
    ASSERT_EQ(trail_.pXYY[i], 0);
    ASSERT_EQ(trail_.pXYColor[i], 0);
  }
  // C pushes B's dot (0, 274) into entry 0 and A into entry 1. Entry 2 still holds the zeros from
  // the clear.
  Radar(180, -100);                // C
  EXPECT_EQ(trail_.pXYX[1], 274);  // A
  EXPECT_EQ(trail_.pXYY[1], 0);
  EXPECT_EQ(trail_.pXYX[0], 0);  // B
  EXPECT_EQ(trail_.pXYY[0], 274);
  EXPECT_EQ(trail_.pXYX[2], 0);
}

struct AnswerCase {
  // answers are given to the error boxes in order, boxes is the number of boxes expected, and
  // ended is the expected count of terminations.
  const char* name;
  std::vector<int> answers;
  size_t boxes;
  int ended;
};

TEST_F(DisplaysTest, ABearingThatIsNotANumberIsReportedAndNoDotMoves) {
  const AnswerCase cases[] = {
      {"ignore each failing statement", {kIgnore, kIgnore}, 2, 0},
      {"retry once, then ignore", {kRetry, kIgnore, kIgnore}, 3, 0},
      {"abort", {kAbort}, 1, 1},
      {"no box answer leaves at once", {kOK}, 1, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the dot at (274, 0) first, so the checks below show that the failed update left it
    // there.
    Radar(90, -100);
    box_.shown.clear();
    box_.answers.assign(c.answers.begin(), c.answers.end());
    end_.ended = 0;
    Radar(kNaN, -50);
    ASSERT_EQ(box_.shown.size(), c.boxes);
    EXPECT_EQ(box_.shown[0].title, "RadarUpdate:0 Runtime Error");
    EXPECT_EQ(end_.ended, c.ended);
    EXPECT_EQ(trail_.dotX, 274);
    EXPECT_EQ(trail_.dotY, 0);
  }
}

// ---- pXY.dat ---------------------------------------------------------------------

TEST_F(DisplaysTest, TheTrailFileRoundTripsAllEntriesAsCommaSeparatedLines) {
  FillTrail(trail_);
  // Entry 0 takes the int32 extremes, to show that the file holds the full range.
  trail_.pXYX[0] = -2147483647 - 1;
  trail_.pXYY[0] = 2147483647;
  trail_.pXYX[1000] = -5;
  trail_.pXYY[1000] = 0;
  SavepXY(trail_, files_);
  const std::string text = ReadFile(Root() / "pXY.dat");
  // The first 34 characters are entry 0's line (24 characters) and entry 1's line "-114,-80" (10
  // characters), each ending in CR LF.
  EXPECT_EQ(text.substr(0, 34), "-2147483648,2147483647\r\n-114,-80\r\n");
  EXPECT_EQ(text.substr(text.size() - 6), "-5,0\r\n");
  // One line per entry, 1001 in all, with no spaces anywhere.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kTrailEntries);
  EXPECT_EQ(text.find(' '), std::string::npos);

  RadarTrail loaded;
  // The colours are preset, so the check on entry 5 shows that loading leaves colours alone.
  loaded.pXYColor.fill(kRemotePulseColour);
  EXPECT_EQ(LoadpXY(loaded, files_).state, FileRead::State::kWhole);
  EXPECT_EQ(loaded.pXYX, trail_.pXYX);
  EXPECT_EQ(loaded.pXYY, trail_.pXYY);
  EXPECT_EQ(loaded.pXYColor[5], kRemotePulseColour);  // colours are not saved

  // Saving the loaded trail has to give the same text again, so the file is rewritten each time.
  SavepXY(loaded, files_);  // replaces, never appends
  EXPECT_EQ(ReadFile(Root() / "pXY.dat"), text);
}

struct LoadCase {
  const char* name;
  const char* content;  // nullptr: no file
  std::vector<std::pair<int32_t, int32_t>> loaded;
  // The damage text names the first line that does not read and how far the file runs, given as
  // lines out of 1001 or as a stop inside a line.
  const char* damage;  // what the reader says of the file
};

TEST_F(DisplaysTest, AShortOrDamagedTrailFileLoadsWhatItHasAndKeepsTheRest) {
  // Loading stops at the first bad line and keeps the entries before it. Spaces around numbers and
  // bare line feeds still read. A single value, text, an empty line or a value beyond 32 bits
  // counts as a bad line.
  const LoadCase cases[] = {
      {"missing file", nullptr, {}, ""},
      {"empty file", "", {}, "it is empty"},
      {"two lines", "5,6\r\n-7,8\r\n", {{5, 6}, {-7, 8}}, "it ends after 2 of 1001 lines"},
      {"last line without end", "5,6\r\n-7,8", {{5, 6}, {-7, 8}}, "it ends inside line 2"},
      {"line feeds and blanks", "5, 6\n -7 ,8\n", {{5, 6}, {-7, 8}}, "it ends after 2 of 1001 lines"},
      {"stops at a bad line", "1,2\r\nabc\r\n3,4\r\n", {{1, 2}}, "line 2 does not read; it ends after 3 of 1001 lines"},
      {"stops at a single value", "1,2\r\n3\r\n4,5\r\n", {{1, 2}}, "line 2 does not read; it ends after 3 of 1001 lines"},
      {"stops beyond 32 bits", "1,2\r\n99999999999,3\r\n4,5\r\n", {{1, 2}},
       "line 2 does not read; it ends after 3 of 1001 lines"},
      {"stops at an empty line", "1,2\r\n\r\n4,5\r\n", {{1, 2}}, "line 2 does not read; it ends after 3 of 1001 lines"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Root() / "pXY.dat");
    if (c.content) WriteFile(Root() / "pXY.dat", c.content);
    RadarTrail t;
    // These sentinels show which entries the load left untouched.
    t.pXYX.fill(99);
    t.pXYY.fill(-99);
    const FileRead read = LoadpXY(t, files_);
    EXPECT_EQ(read.damage, c.damage);
    // A missing file is reported as kNone with no damage text. Any file that is present but short,
    // including an empty one, counts as kDamaged.
    EXPECT_EQ(read.state, !c.content ? FileRead::State::kNone : FileRead::State::kDamaged);
    for (size_t i = 0; i < static_cast<size_t>(kTrailEntries); ++i) {
      const bool read = i < c.loaded.size();
      ASSERT_EQ(t.pXYX[i], read ? c.loaded[i].first : 99) << i;
      ASSERT_EQ(t.pXYY[i], read ? c.loaded[i].second : -99) << i;
    }
  }
}

TEST_F(DisplaysTest, ALongerTrailFileLoadsOnly1001Entries) {
  std::string text;
  for (int i = 0; i < 1100; ++i) text += std::to_string(i) + "," + std::to_string(-i) + "\r\n";
  WriteFile(Root() / "pXY.dat", text);
  EXPECT_EQ(LoadpXY(trail_, files_).state, FileRead::State::kWhole) << "lines beyond 1001 are no damage";
  EXPECT_EQ(trail_.pXYX[1000], 1000);
  EXPECT_EQ(trail_.pXYY[1000], -1000);
}

// ---- background ------------------------------------------------------------------

TEST_F(DisplaysTest, TheRadarCircleTouchesTheEdgesOfTheSquarePicture) {
  DrawRadarCircle(p1_);
  // The circle has radius 278 about (278, 278), so it reaches the middle of each edge while its
  // inside stays black.
  for (auto [x, y] : {std::pair{278, 0}, {278, 556}, {0, 278}, {556, 278}}) {
    EXPECT_EQ(p1_.Point(x, y), kYellow) << x << "," << y;
  }
  EXPECT_EQ(p1_.Point(278, 1), kBlack);
  EXPECT_EQ(p1_.Point(278, 278), kBlack);
}

TEST_F(DisplaysTest, LoadingTheBackgroundGivesTheCleanCopyCircleAndPictureButNoTrail) {
  Picture map(kSize, kSize);
  map.SetBackground(Pattern(kSize, kSize));
  map.SavePicture(Root() / "MAP_Radar.bmp");
  FillTrail(trail_);
  // The trail is full before loading, so the load has to redraw the trail on the display over the
  // new picture.
  LoadRadarMap(trail_, p1_, p9_, files_, "MAP_Radar.bmp");

  const Raster bg = Pattern(kSize, kSize);
  EXPECT_EQ(p1_.Point(5, 5), bg.At(5, 5));
  EXPECT_EQ(p1_.Point(278, 0), kYellow);
  EXPECT_EQ(p9_.Point(278, 0), kYellow);  // the clean copy has the circle
  const int32_t x = TrailX(1), y = TrailY(1);
  EXPECT_EQ(At(p1_, x, y), Rgb(250, 250, 0));
  // Entry 1 is drawn faded on p1_, while p9_ keeps the picture and the circle without the trail.
  EXPECT_EQ(At(p9_, x, y), bg.At(kC + x, kC - y));  // but no trail
  // The wiped oldest entries show the picture, not the trail.
  EXPECT_EQ(At(p1_, TrailX(1000), TrailY(1000)), bg.At(kC + TrailX(1000), kC - TrailY(1000)));
}

TEST_F(DisplaysTest, ClearingWithoutABackgroundFileRemovesTheOldDotsFromBothPictures) {
  const Color back = Rgb(0, 0, 40);
  // An empty name and a name whose file does not exist must both clear to the display's back
  // colour.
  for (const char* name : {"", "MAP_Missing.bmp"}) {
    SCOPED_TRACE(name);
    p1_.SetBackColor(back);
    Radar(45, -100);   // dot at (194, 194)
    Radar(135, -100);  // dot at (194, -194), trail entry 0 at (194, 194)
    ASSERT_EQ(At(p1_, 194, -194), kWhite);
    ASSERT_EQ(At(p1_, 194, 194), kYellow);
    ClearpXY(trail_);
    // Entry 0 is zeroed so that no trail entry lies on the two old dot positions.
    trail_.pXYX[0] = trail_.pXYY[0] = 0;
    LoadRadarMap(trail_, p1_, p9_, files_, name);
    EXPECT_EQ(At(p1_, 194, -194), back);
    EXPECT_EQ(At(p1_, 195, -195), back);
    EXPECT_EQ(At(p1_, 194, 194), back);
    // Only p1_ was given the back colour, yet p9_ shows it too after the load.
    EXPECT_EQ(At(p9_, 194, 194), back);
    EXPECT_EQ(At(p9_, 194, -194), back);
    EXPECT_EQ(p1_.Point(278, 0), kYellow);
  }
}

TEST_F(DisplaysTest, ANewBackgroundIsNotPaintedOverWithPixelsSavedFromTheOldOne) {
  Picture map(kSize, kSize);
  map.SetBackground(Pattern(kSize, kSize));
  map.SavePicture(Root() / "MAP_Radar.bmp");
  p1_.SetBackColor(Rgb(0, 0, 40));
  // The dot saves the pixels of the plain background under it.
  Radar(135, -100);  // dot at (194, -194) over the plain background
  LoadRadarMap(trail_, p1_, p9_, files_, "MAP_Radar.bmp");
  // Moving the dot must paint the map's pixels at the old dot, not the plain ones saved before the
  // load.
  Radar(225, -100);  // the old dot's pixels must show the map now
  const Raster bg = Pattern(kSize, kSize);
  EXPECT_EQ(At(p1_, 195, -194), bg.At(kC + 195, kC + 194));
  EXPECT_EQ(At(p1_, 195, -195), bg.At(kC + 195, kC + 195));
  EXPECT_EQ(At(p1_, 194, -195), bg.At(kC + 194, kC + 195));
}

// ---- 24-hour history ---------------------------------------------------------------

struct PositionCase {
  double date, direction, x, y;
};

TEST(HistoryTest, TimeOfDayRunsAcrossAndTheBearingFoldsToAHalfCircle) {
  const double day = MakeDate(2026, 12, 13);
  const PositionCase cases[] = {
      {day, 0, 0, 0},
      {day + 0.25, 90, 6, 90},
      {day + 0.5, 180, 12, 180},
      {day + 0.5, 181, 12, 1},
      {day + 0.75, 359.9, 18, 179.9},
      {MakeDate(2026, 12, 13, 23, 59, 59), 270, 24.0 - 1.0 / 3600, 90},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.direction);
    const HistoryPoint pt = HistoryPosition(c.date, c.direction);
    EXPECT_NEAR(pt.x, c.x, 1e-6);
    EXPECT_NEAR(pt.y, c.y, 1e-9);
  }
}

struct PaletteCase {
  double energy, minDb, maxDb;
  int32_t index;
};

TEST(HistoryTest, EnergyPicksThePaletteEntryWithinTheDisplayedRange) {
  const PaletteCase cases[] = {
      {0, -100, 0, 255},    {-100, -100, 0, 0},     {-50, -100, 0, 128},  // 127.5 to even
      {-200, -100, 0, 0},   {10, -100, 0, 255},     {-50, -50, -50, 255},
      {-80, -50, -50, 255}, {-50, -99.6, 0.4, 128}, {-75, -100, -50, 128},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.energy << " in " << c.minDb << ".." << c.maxDb);
    EXPECT_EQ(HistoryPaletteIndex(c.energy, c.minDb, c.maxDb), c.index);
  }
}

class HistoryPictureTest : public DisplaysTest {
 protected:
  void SetUp() override {
    DisplaysTest::SetUp();
    // x runs from 0 to 24 hours across and y from 0 to 180 degrees down, so Point(12, 90) reads
    // noon at bearing 90.
    p5_.Scale(0, 0, 24, 180);
    // The history colour tables are built in this order: marker colours, then ramp, then Gauss.
    InitMarkerColors(palette_);
    BuildRampPalette(palette_);
    BuildGaussPalette(palette_);
  }
  Color Entry(int i) const {
    const auto u = static_cast<size_t>(i);
    return RGB(palette_.PaletteR[u], palette_.PaletteG[u], palette_.PaletteB[u]);
  }

  Picture p5_{kSize, kSize};
  ColourTables palette_;
  const double noon_ = MakeDate(2026, 12, 13, 12, 0, 0);
};

TEST_F(HistoryPictureTest, EachPixelKeepsTheLargestComponentsSeen) {
  // Energy 0 at the top of the range picks entry 255, which the tests expect to be (157, 157,
  // 255).
  UpdateDisplay(noon_, 90, 0, -100, 0, p5_, palette_, env_);
  EXPECT_EQ(p5_.Point(12, 90), Entry(255));
  EXPECT_EQ(Entry(255), Rgb(157, 157, 255));

  p5_.PSet(6, 45, Rgb(200, 0, 0));
  // 225 degrees folds to 45, so this lands on the pixel preset to (200, 0, 0). Entry 0 is (128, 8,
  // 0), and keeping the larger part of each component gives (200, 8, 0).
  UpdateDisplay(MakeDate(2026, 12, 13, 6, 0, 0), 225, -100, -100, 0, p5_, palette_, env_);
  EXPECT_EQ(Entry(0), Rgb(128, 8, 0));
  EXPECT_EQ(p5_.Point(6, 45), Rgb(200, 8, 0));

  // A weaker pulse later on the same pixel changes nothing.
  UpdateDisplay(noon_, 270, -100, -100, 0, p5_, palette_, env_);
  EXPECT_EQ(p5_.Point(12, 90), Entry(255));
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_EQ(state_.ctx.sErrProcName, "UpdateDisplay");
}

TEST_F(HistoryPictureTest, BearingsJustPastSouthGoToTheTopAndAnEmptyRangeUsesTheTopEntry) {
  // 181 folds to row 1, and the empty range -50 to -50 picks entry 255 even though -70 lies below
  // it.
  UpdateDisplay(noon_, 181, -70, -50, -50, p5_, palette_, env_);
  EXPECT_EQ(p5_.Point(12, 1), Entry(255));
  EXPECT_EQ(p5_.Point(12, 0), kBlack);
  UpdateDisplay(noon_, 1, -100, -100, 0, p5_, palette_, env_);
  EXPECT_EQ(p5_.Point(12, 1), Entry(255));  // the weaker pulse adds nothing
  EXPECT_TRUE(box_.shown.empty());
}

TEST_F(HistoryPictureTest, AnEnergyThatIsNotANumberIsReported) {
  box_.answers = {kIgnore};
  // A single Ignore answer lets the update go on after the one box.
  UpdateDisplay(noon_, 90, kNaN, -100, 0, p5_, palette_, env_);
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].title, "UpdateDisplay:0 Runtime Error");
  EXPECT_EQ(end_.ended, 0);
}

// ---- trigger pictures --------------------------------------------------------------

class ScopeTest : public DisplaysTest {
 protected:
  void SetUp() override {
    DisplaysTest::SetUp();
    // The amplitude picture runs from 0 to 100 across and from 58000 at the top to 0 at the
    // bottom. The XY picture runs from -24000 to 24000 on both axes, with y increasing upward.
    amp_.Scale(0, 58000, 100, 0);
    amp_.SetBackColor(kScopeBackColour);
    xy_.Scale(-24000, 24000, 24000, -24000);
    xy_.SetBackColor(kScopeBackColour);
  }
  // One frame as the detector feeds it: only a picture that draws is passed.
  void Feed(double v, bool lines) {
    // toDraw counts the positions still to draw after a start. Once it reaches 0 no canvas is
    // passed, so the frozen trace cannot change.
    ScopeTrigger(amp_st_, amp_st_.toDraw > 0 ? &ampCanvas_ : nullptr, v, kRed, lines);
  }
  void FeedXY(double x, double y) {
    ScopeTriggerXY(xy_st_, xy_st_.toDraw > 0 ? &xyCanvas_ : nullptr, x, y, kGreen, false);
  }
  int CountColour(const Picture& pic, Color c) const {
    const Raster r = pic.Image();
    return static_cast<int>(std::count(r.pixels.begin(), r.pixels.end(), c));
  }

  // 101 columns give positions 0 to 100 on the amplitude scale.
  Picture amp_{101, 100};
  Picture xy_{100, 100};
  // Each canvas reports its drawing failures under the name given here.
  PictureScopeCanvas ampCanvas_{amp_, "ScopeTrigger", env_};
  PictureScopeCanvas xyCanvas_{xy_, "ScopeTriggerXY", env_};
  ScopeState amp_st_;
  ScopeStateXY xy_st_;
};

TEST_F(ScopeTest, AnArmedAmplitudePictureShowsTheRampFrom29FramesBeforeTheStart) {
  for (bool lines : {false, true}) {
    SCOPED_TRACE(lines ? "lines" : "points");
    amp_.Cls();
    // Frames 0..149 with value 20 n; the pulse starts at frame 149, which is
    // fed before the picture is armed.
    int n = 0;
    for (; n < 150; ++n) Feed(20.0 * n, lines);
    ScopeTriggerStart(amp_st_, &ampCanvas_);
    // Frame n has value 20 n. The start follows frame 149, and 99 more frames fill positions 1 to
    // 99, after which toDraw is 0.
    for (int k = 0; k < 99; ++k, ++n) Feed(20.0 * n, lines);
    EXPECT_EQ(amp_st_.toDraw, 0);
    for (int s = 1; s <= 99; ++s) {
      // Position s shows frame 149 - 30 + s, stored x 10.
      ASSERT_EQ(amp_st_.shown[static_cast<size_t>(s)], 200.0 * (119 + s)) << s;
    }
    // Points sit on their positions; a line starts on its left position.
    const int last = lines ? 98 : 99;
    for (int s = 1; s <= last; ++s) {
      ASSERT_EQ(amp_.Point(s, amp_st_.shown[static_cast<size_t>(s)]), kRed) << s;
    }
    if (!lines) {
      EXPECT_EQ(CountColour(amp_, kRed), 99);
    }

    // Frozen: the ring keeps running, nothing is drawn.
    const auto revision = amp_.Revision();
    for (int k = 0; k < 300; ++k) Feed(1000, lines);
    EXPECT_EQ(amp_.Revision(), revision);
  }
  EXPECT_TRUE(box_.shown.empty());
}

TEST_F(ScopeTest, ANewTriggerErasesThePreviousTrace) {
  for (int n = 0; n < 150; ++n) Feed(20.0 * n, false);
  ScopeTriggerStart(amp_st_, &ampCanvas_);
  for (int n = 150; n < 249; ++n) Feed(20.0 * n, false);
  for (int k = 0; k < 200; ++k) Feed(1000, false);
  // Restarting must clear the old ramp, so after 99 frames only the 99 new points at 10000 remain.
  ScopeTriggerStart(amp_st_, &ampCanvas_);
  for (int k = 0; k < 99; ++k) Feed(1000, false);
  // Every position 1..99 has its point at 1000 x 10 and no point of the
  // ramp is left.
  EXPECT_EQ(CountColour(amp_, kRed), 99);
  for (int s = 1; s <= 99; ++s) ASSERT_EQ(amp_.Point(s, 10000), kRed) << s;
}

TEST_F(ScopeTest, ValuesAreClampedBeforeTheyAreStoredTenfold) {
  struct Case {
    double in;
    double stored;
  };
  // Amplitudes clamp at 6300 before being stored times 10, so 7000 and 6300 both give 63000. -5 is
  // stored as -50. slot is the write index before the frame, which is where that frame lands.
  for (const Case& c : {Case{7000, 63000}, Case{6300, 63000}, Case{6299.5, 62995}, Case{100, 1000},
                        Case{-5, -50}}) {
    const size_t slot = static_cast<size_t>(amp_st_.write);
    Feed(c.in, true);
    EXPECT_EQ(amp_st_.values[slot], c.stored) << c.in;
  }
  struct CaseXY {
    double x, y, sx, sy;
  };
  // XY values clamp to plus or minus 2400 before being stored times 10, so -3000 gives -24000 and
  // 12.5 gives 125.
  for (const CaseXY& c : {CaseXY{-3000, 3000, -24000, 24000}, CaseXY{2400, -2400, 24000, -24000},
                          CaseXY{12.5, -7, 125, -70}}) {
    const size_t slot = static_cast<size_t>(xy_st_.write);
    FeedXY(c.x, c.y);
    EXPECT_EQ(xy_st_.valuesX[slot], c.sx) << c.x;
    EXPECT_EQ(xy_st_.valuesY[slot], c.sy) << c.y;
  }
}

TEST_F(ScopeTest, TheXYPictureShowsTheEastWestChannelAcrossAndNorthSouthUp) {
  struct Case {
    const char* name;
    double x, y;  // north-south, east-west
    int col, row;
  };
  const Case cases[] = {
      {"north", 2000, 0, 50, 8},  // (0, 20000): upper half
      {"east", 0, 2000, 92, 50},  // (20000, 0): right half
      {"west, clamped", 0, -3000, 0, 50},
      {"south-west", -1200, -1200, 25, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xy_.Cls();
    for (int k = 0; k < 100; ++k) FeedXY(c.x, c.y);
    ScopeTriggerXYStart(xy_st_, &xyCanvas_);
    for (int k = 0; k < 99; ++k) FeedXY(c.x, c.y);
    EXPECT_EQ(xy_.Image().At(c.col, c.row), kGreen);
    // Every frame feeds the same point, so exactly one pixel turns green.
    EXPECT_EQ(CountColour(xy_, kGreen), 1);
  }
}

TEST_F(ScopeTest, AnXYTriggerShowsTheRampOfBothChannels) {
  int n = 0;
  for (; n < 120; ++n) FeedXY(10.0 * n + 100, 500 - 5.0 * n);
  ScopeTriggerXYStart(xy_st_, &xyCanvas_);
  for (int k = 0; k < 99; ++k, ++n) FeedXY(10.0 * n + 100, 500 - 5.0 * n);
  for (int s = 1; s <= 99; ++s) {
    // The start follows frame 119, so position s shows frame 89 + s, and position 1 is 29 frames
    // before the start.
    const int frame = 119 - 30 + s;
    const auto u = static_cast<size_t>(s);
    ASSERT_EQ(xy_st_.shownX[u], (10.0 * frame + 100) * 10) << s;
    ASSERT_EQ(xy_st_.shownY[u], (500 - 5.0 * frame) * 10) << s;
    // The east-west channel, stored as Y, is the across coordinate, and the north-south channel,
    // stored as X, is the upright one.
    ASSERT_EQ(xy_.Point(xy_st_.shownY[u], xy_st_.shownX[u]), kGreen) << s;
  }
}

TEST_F(ScopeTest, ADrawingFailureIsReportedUnderThePicturesName) {
  const AnswerCase cases[] = {
      {"ignore", {kIgnore}, 1, 0},
      {"retry, then ignore", {kRetry, kIgnore}, 2, 0},
      {"abort", {kAbort}, 1, 1},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (PictureScopeCanvas* canvas : {&ampCanvas_, &xyCanvas_}) {
      box_.shown.clear();
      box_.answers.assign(c.answers.begin(), c.answers.end());
      end_.ended = 0;
      // A position far beyond the pixel range cannot be drawn.
      canvas->PSet(1e300, 0, kRed);
      ASSERT_EQ(box_.shown.size(), c.boxes);
      const std::string name = canvas == &ampCanvas_ ? "ScopeTrigger" : "ScopeTriggerXY";
      EXPECT_EQ(box_.shown[0].title, name + ":0 Runtime Error");
      EXPECT_EQ(state_.ctx.sErrProcName, name);
      EXPECT_EQ(end_.ended, c.ended);
    }
  }
  // Ordinary drawing reports nothing and uses the picture's background.
  box_.shown.clear();
  // The canvas reads its back colour from its picture, which SetUp set to kScopeBackColour.
  EXPECT_EQ(ampCanvas_.BackColor(), kScopeBackColour);
  ampCanvas_.Line(0, 0, 100, 58000, kRed);
  EXPECT_TRUE(box_.shown.empty());
}

}  // namespace
}  // namespace pv
