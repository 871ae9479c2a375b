/*
 * Tests the bearing calibration table of a ClassMapper: pairs of a true bearing in pS and a
 * measured bearing in pD, pSDCount of them. DestinToSource maps a measured bearing back through
 * the table, continued every 180 degrees; UpdatepSD bends it around a centre and moves the mean
 * shift into an offset. pSD_Restore reads the semicolon file, reporting where it is damaged, while
 * pSD_Backup, CalibrationFileText and Save write it. Init and LoadCalibrationTables choose, copy
 * and move each station's file by its position name inside a "pSD" folder.
 */
#include "location/calibration.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "location/mapper.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using Pairs = std::vector<std::pair<float, float>>;

// Only the first pairs.size() slots are written; slots past the count keep what the mapper held
// before.
void SetTable(ClassMapper& m, const Pairs& pairs) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    m.pS[i] = pairs[i].first;
    m.pD[i] = pairs[i].second;
  }
  m.pSDCount = static_cast<int16_t>(pairs.size());
}

// Reads back only the pairs inside pSDCount, so slots beyond it never affect a comparison.
Pairs TableOf(const ClassMapper& m) {
  Pairs out;
  for (int i = 0; i < m.pSDCount; ++i) {
    out.emplace_back(m.pS[static_cast<std::size_t>(i)], m.pD[static_cast<std::size_t>(i)]);
  }
  return out;
}

// 18 pairs at 0, 10, ..., 170 degrees: one half circle, which DestinToSource continues every 180
// degrees.
Pairs Identity() {
  Pairs p;
  for (int i = 0; i < 18; ++i) p.emplace_back(10.0f * i, 10.0f * i);
  return p;
}

// The identity with the one pair whose true bearing is `s` moved to measured bearing `d`.
Pairs IdentityWith(float s, float d) {
  Pairs p = Identity();
  for (auto& e : p) {
    if (e.first == s) e.second = d;
  }
  return p;
}

// ------------------------------------------------------------- mapping --

TEST(DestinToSource, MapsMeasuredToTrueBearings) {
  // Traces with IdentityWith(90, 95): 87.5 lies between the destinations 80 and 95, halfway, so
  // the result is halfway between 80 and 90, 85. 275 folds to 95, maps to 90 and, lying 185 from
  // the input, gets 180 back: 270. With one pair (0, 10) the next pair is (180, 190), so 100 is
  // halfway and maps to 90.
  struct Case {
    const char* what;
    Pairs table;
    float measured;
    float expected;
  } cases[] = {
      {"identity inside a segment", Identity(), 35.0f, 35.0f},
      {"identity, folded and restored", Identity(), 215.0f, 215.0f},
      {"180 is not folded: the continuation of pair 0", Identity(), 180.0f, 180.0f},
      {"0 through the segment (-10, 0]", Identity(), 0.0f, 0.0f},
      {"359 folds to 179 and comes back", Identity(), 359.0f, 359.0f},
      {"a bent pair at its measured bearing", IdentityWith(90, 95), 95.0f, 90.0f},
      {"half way into the bent segment", IdentityWith(90, 95), 87.5f, 85.0f},
      {"the far end of the bent segment", IdentityWith(90, 95), 100.0f, 100.0f},
      {"the bent pair from the other half circle", IdentityWith(90, 95), 275.0f, 270.0f},
      {"pair 0 bent below 0 reaches across the start", IdentityWith(0, -5), 355.0f, 360.0f},
      // A table shorter than the periodic continuation reaches still maps as
      // a periodic table instead of reading outside it.
      {"three pairs", Pairs{{0, 0}, {60, 60}, {120, 120}}, 30.0f, 30.0f},
      {"three pairs, last segment", Pairs{{0, 0}, {60, 60}, {120, 120}}, 170.0f, 170.0f},
      {"three pairs, other half circle", Pairs{{0, 0}, {60, 60}, {120, 120}}, 200.0f, 200.0f},
      {"one pair shifted by 10", Pairs{{0, 10}}, 100.0f, 90.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClassMapper m;
    SetTable(m, c.table);
    EXPECT_NEAR(m.DestinToSource(c.measured), c.expected, 1e-4);
  }
}

// A mapper that was never given a table maps each bearing to itself.
TEST(DestinToSource, NewSlotIsTheIdentityEverywhere) {
  ClassMapper m;
  for (int b = 0; b < 360; b += 7) {
    EXPECT_NEAR(m.DestinToSource(static_cast<float>(b) + 0.25f), b + 0.25, 1e-4) << b;
  }
}

// In the worked example the pair at the centre is bent by the correction and the mean shift of all
// 18 pairs, -5, is added to the offset while every pair gets 5 back, so pair 0 ends at -5 and pair
// 90, outside the bend, at 95. An offset of 2 ends at -3, the same mean added on.
TEST(UpdatepSD, BendsAroundTheCentreAndMovesTheMeanIntoTheOffset) {
  struct Case {
    const char* what;
    double centre;
    double corr;
    double offsetBefore;
    float pair0, pair9;  // measured bearings of the pairs at 0 and 90 after
    double offsetAfter;
  } cases[] = {
      {"the worked example", 0.0, 10.0, 0.0, -5.0f, 95.0f, -5.0},
      {"the centre is taken down to whole degrees", 0.9, 10.0, 2.0, -5.0f, 95.0f, -3.0},
      {"centred on 90", 90.0, 4.0, 0.0, 2.0f, 88.0f, -2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClassMapper m;
    double offset = c.offsetBefore;
    // Centre, then the width of the bend, the correction, and the offset the mean shift is added
    // to.
    m.UpdatepSD(c.centre, 30.0, c.corr, offset);
    EXPECT_NEAR(m.pD[0], c.pair0, 1e-4);
    EXPECT_NEAR(m.pD[9], c.pair9, 1e-4);
    EXPECT_NEAR(offset, c.offsetAfter, 1e-6);
    EXPECT_TRUE(m.bSDDirty);
    double mean = 0;
    for (int i = 0; i < m.pSDCount; ++i)
      mean += m.pD[static_cast<size_t>(i)] - m.pS[static_cast<size_t>(i)];
    // Whatever the bend, the pairs keep a mean shift of zero from their true bearings, and the
    // true bearings themselves do not move.
    EXPECT_NEAR(mean / m.pSDCount, 0.0, 1e-4) << "the mean shift stays in the offset";
    EXPECT_EQ(m.pS[0], 0.0f);
  }
}

// Only pairs with whole true bearings below 180 take part in the bend, so 45.5 and 180 only get
// the mean correction.
TEST(UpdatepSD, MovesOnlyWholeTrueBearingsBelow180) {
  ClassMapper m;
  SetTable(m, {{0, 0}, {45.5f, 45.5f}, {90, 90}, {180, 180}});
  double offset = 0;
  m.UpdatepSD(0, 0, 8, offset);
  // The bend moves only pair 0 (weight 1) and pair 90 (weight 0): a shift of
  // -8 over 4 pairs, so the mean -2 goes to the offset and every pair +2.
  EXPECT_NEAR(offset, -2.0, 1e-6);
  EXPECT_EQ(TableOf(m), (Pairs{{0, -6}, {45.5f, 47.5f}, {90, 92}, {180, 182}}));
}

// --------------------------------------------------------- the file name --

TEST(CalibrationFile, NameComesFromTheFractionsOfThePosition) {
  // Five digits of the fraction of the longitude, then five of the latitude. The fraction lies
  // above the whole degree below, so -4.25 gives 75000; a fraction that rounds to 1 wraps to
  // 00000.
  struct Case {
    double lon, lat;
    const char* name;
  } cases[] = {
      {4.43579, 50.93272, "pSD4357993272.dat"},
      {-4.25, 50.5, "pSD7500050000.dat"},
      {0.0, 0.0, "pSD0000000000.dat"},
      {10.999999, -0.000001, "pSD0000000000.dat"},  // fractions that round to 1
      {11.58, 48.15, "pSD5800015000.dat"},
  };
  for (const Case& c : cases) {
    ClassMapper m;
    m.Longitude = c.lon;
    m.Latitude = c.lat;
    EXPECT_EQ(m.pSDFilename(), c.name) << c.lon << " " << c.lat;
  }
}

// -------------------------------------------------------------- reading --

// A slot and a working folder with a "pSD" folder.
struct Folder {
  // The "pSD" folder exists from the start, as file moves and writes under it need it.
  Folder() { files.MkDir("pSD"); }
  testing::TempDir tmp;
  Files files{tmp.path()};
  void Put(const std::string& name, const std::string& text) { files.WriteAll(name, text); }
  bool Has(const std::string& name) const { return files.FileExists(name); }
};

// Each case reads one file text and compares the table and the damage text the reader gives back;
// an empty damage text means the whole file read.
TEST(CalibrationFile, ReaderKeepsThePairsReadBeforeAnUnreadableLine) {
  std::string long25;
  // 25 lines from 24 down to 0, so the first 19 hold the pairs 24 down to 6, which sorting turns
  // into 6 up to 24.
  for (int i = 24; i >= 0; --i) long25 += std::to_string(i) + ";" + std::to_string(i + 1) + "\r\n";
  Pairs first19;
  for (int i = 6; i <= 24; ++i)
    first19.emplace_back(static_cast<float>(i), static_cast<float>(i + 1));

  struct Case {
    const char* what;
    std::string text;
    Pairs table;
    const char* damage;  // what the reader says of the file; "" whole
  } cases[] = {
      {"pairs are sorted by true bearing",
       "90;95\r\n0;-1\r\n45;44\r\n",
       {{0, -1}, {45, 44}, {90, 95}}, ""},
      {"comma as decimal point", "12,5;13,25\r\n100;101\r\n", {{12.5f, 13.25f}, {100, 101}}, ""},
      {"a comma cuts a line without a semicolon", "10,12\r\n20,5,21\r\n", {{10, 12}, {20, 5.21f}}, ""},
      {"line feeds alone end lines too", "0;1\n10;11\n", {{0, 1}, {10, 11}}, ""},
      {"a blank line in the middle ends the table",
       "30;31\r\n10;11\r\n\r\n50;51\r\n",
       {{10, 11}, {30, 31}}, "line 3 does not read"},
      {"so does a line without separator", "30;31\r\nabc\r\n10;11\r\n", {{30, 31}}, "line 2 does not read"},
      {"and a number too large for the table", "30;31\r\n1e39;5\r\n10;11\r\n", {{30, 31}},
       "line 2 does not read"},
      {"and a bearing of 2^24 degrees or more", "30;31\r\n3e38;-3e38\r\n10;11\r\n", {{30, 31}},
       "line 2 does not read"},
      {"the measured one too", "30;31\r\n5;-16777216\r\n", {{30, 31}}, "line 2 does not read"},
      {"a bearing just below 2^24 still reads", "16777215;-16777215\r\n", {{16777215, -16777215}}, ""},
      {"fields that are no numbers read 0", "x;y\r\n10;11\r\n", {{0, 0}, {10, 11}}, "line 1 does not read"},
      {"a file cut inside its last line", "0;1\r\n10;1", {{0, 1}, {10, 1}}, "it ends inside line 2"},
      {"lines beyond the 19th are ignored", long25, first19, ""},
      {"no pair at all keeps the identity", "", Identity(), "it is empty"},
      {"a blank first line keeps the identity", "\r\n0;5\r\n", Identity(), "line 1 does not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    f.Put("table.dat", c.text);
    ClassMapper m;
    const FileRead read = m.pSD_Restore("table.dat", f.files);
    EXPECT_EQ(TableOf(m), c.table);
    // damaged() must agree with the damage text: set exactly when the text is not empty.
    EXPECT_EQ(read.damaged(), *c.damage != 0);
    EXPECT_EQ(read.damage, c.damage);
  }
}

// Near the largest single the table's sums overflow: every measured
// bearing then gave NaN, which stopped the location of every pair.
TEST(CalibrationFile, EveryTableItReadsGivesFiniteBearings) {
  // Values at the edges the reader still accepts: near the largest single, and bearings just below
  // 2^24 with opposite signs.
  for (const char* text : {"3e38;-3e38\r\n-3e38;3e38\r\n", "16777215;-16777215\r\n-16777215;16777215\r\n",
                           "0;16777215\r\n1;-16777215\r\n"}) {
    SCOPED_TRACE(text);
    Folder f;
    f.Put("table.dat", text);
    ClassMapper m;
    m.pSD_Restore("table.dat", f.files);
    for (float b = 0.0f; b <= 360.0f; b += 7.5f) EXPECT_TRUE(std::isfinite(m.DestinToSource(b))) << b;
  }
}

TEST(CalibrationFile, ABlankLineNoLongerLeavesAMixedTable) {
  // Before, the two pairs read stayed in front of the identity's 18 and were
  // not sorted, so bearings between them mapped onto each other.
  Folder f;
  f.Put("table.dat", "170;172\r\n20;25\r\n\r\n");
  ClassMapper m;
  m.pSD_Restore("table.dat", f.files);
  // Only the two pairs read stay, sorted; the table does not keep the identity's pairs after them.
  ASSERT_EQ(m.pSDCount, 2);
  EXPECT_NEAR(m.DestinToSource(25.0f), 20.0f, 1e-4);
  EXPECT_NEAR(m.DestinToSource(172.0f), 170.0f, 1e-4);
}

// A name with no file behind it resets the table to the identity.
TEST(CalibrationFile, RestoreOfAMissingFileLeavesTheIdentityAndTheChangeMark) {
  Folder f;
  ClassMapper m;
  SetTable(m, {{0, 3}, {90, 93}});
  m.bSDDirty = true;
  m.pSD_Restore("Remote_pSD.dat", f.files);
  EXPECT_EQ(TableOf(m), Identity());
  // Restoring leaves the change mark alone, so a pending change is still written on the next Save.
  EXPECT_TRUE(m.bSDDirty);
}

// -------------------------------------------------------------- writing --

TEST(CalibrationFile, WrittenByteForByteInBothDecimalProfiles) {
  ClassMapper m;
  SetTable(m, {{0, -5}, {10, 12.5f}, {20, 0.1f}, {30, 0.000001f}, {123.4567f, 1234567.0f}});
  // Each pair goes out as "true;measured" and CRLF, with the profile's decimal mark and the
  // shortest form of the single, so 0.000001 gives 1E-06 and 1234567.0 gives 1234567.
  EXPECT_EQ(CalibrationFileText(m, LocaleProfile::Dot()),
            "0;-5\r\n10;12.5\r\n20;0.1\r\n30;1E-06\r\n123.4567;1234567\r\n");
  EXPECT_EQ(CalibrationFileText(m, LocaleProfile::Comma()),
            "0;-5\r\n10;12,5\r\n20;0,1\r\n30;1E-06\r\n123,4567;1234567\r\n");

  // The reader takes both decimal marks, so a file written in either profile reads back to the
  // same pairs.
  for (const LocaleProfile& loc : {LocaleProfile::Dot(), LocaleProfile::Comma()}) {
    Folder f;
    m.pSD_Backup("Local_pSD.dat", f.files, loc);
    ClassMapper back;
    back.pSD_Restore("Local_pSD.dat", f.files);
    EXPECT_EQ(TableOf(back), TableOf(m)) << loc.decimal;
  }
}

TEST(CalibrationFile, SaveWritesOnlyAChangedTableWithAName) {
  struct Case {
    bool dirty;
    std::string name;
    bool written;
  } cases[] = {
      {true, ".\\pSD\\pSD4357993272.dat", true},
      {false, ".\\pSD\\pSD4357993272.dat", false},
      {true, "", false},
  };
  for (const Case& c : cases) {
    Folder f;
    ClassMapper m;
    m.bSDDirty = c.dirty;
    m.pSDdat = c.name;
    // Save writes to the path in pSDdat, and only when the change mark is set and that name is not
    // empty.
    m.Save(f.files, LocaleProfile::Dot());
    EXPECT_EQ(f.Has(".\\pSD\\pSD4357993272.dat"), c.written) << c.dirty << " '" << c.name << "'";
  }
}

TEST(CalibrationFile, AFailedWriteIsQuietToItsCallerKeepsTheOldFileAndIsReportedOnce) {
  Folder f;
  f.Put("old.dat", "0;1\r\n");
  std::vector<std::string> reported;
  f.files.SetFailureReport([&](std::string_view who, const VbError& e) {
    reported.push_back(std::string(who) + " " + std::to_string(e.number));
  });
  // Every write fails at its rename step, after the new text was written elsewhere, so the old
  // file must survive unchanged.
  f.files.SetWriteFault([](WriteStep step) { return step == WriteStep::kRename ? EIO : 0; });
  ClassMapper m;
  m.bSDDirty = true;
  m.pSDdat = "old.dat";
  // No error leaves Save; the failure goes only to the failure report.
  m.Save(f.files, LocaleProfile::Dot());
  EXPECT_EQ(f.files.ReadAll("old.dat"), "0;1\r\n");
  m.pSD_Backup(".\\nofolder\\x.dat", f.files, LocaleProfile::Dot());
  // The failed rename and the missing folder give one report each, under the backup's name, with
  // different error numbers.
  EXPECT_EQ(reported, (std::vector<std::string>{"ClassMapper.pSD_Backup 75", "ClassMapper.pSD_Backup 76"}));
}

// ------------------------------------------------------ loading, moving --

TEST(CalibrationInit, FindsAndMovesTheStationsFile) {
  // The station's position name, and the same file inside the "pSD" folder, where Init keeps it.
  const std::string posName = "pSD4357993272.dat";
  const std::string posPath = ".\\pSD\\pSD4357993272.dat";
  const std::string tableA = "0;1\r\n90;91\r\n";
  const Pairs pairsA = {{0, 1}, {90, 91}};
  const std::string tableB = "0;2\r\n90;92\r\n170;172\r\n";
  const Pairs pairsB = {{0, 2}, {90, 92}, {170, 172}};

  struct Case {
    const char* what;
    double lon, lat;
    std::string named;  // the name the station list gave
    std::vector<std::pair<std::string, std::string>> present;
    std::string taken;  // the name Init gives back and keeps in pSDdat
    Pairs table;
    std::vector<std::string> gone, kept;
  } cases[] = {
      {"the list names the file left in the working folder: it moves to the folder",
       4.43579,
       50.93272,
       posName,
       {{posName, tableA}},
       posPath,
       pairsA,
       {posName},
       {posPath}},
      {"a slot-numbered file is copied under the position's name and stays",
       4.43579,
       50.93272,
       "pSD3.dat",
       {{"pSD3.dat", tableA}},
       posPath,
       pairsA,
       {},
       {"pSD3.dat", posPath}},
      {"the folder's file wins over the named one",
       4.43579,
       50.93272,
       "pSD3.dat",
       {{"pSD3.dat", tableA}, {posPath, tableB}},
       posPath,
       pairsB,
       {},
       {"pSD3.dat"}},
      {"a stale copy in the working folder is removed once the folder has one",
       4.43579,
       50.93272,
       "pSD3.dat",
       {{posName, tableA}, {posPath, tableB}},
       posPath,
       pairsB,
       {posName},
       {}},
      {"nothing to read: identity under the position's name",
       4.43579,
       50.93272,
       "pSD3.dat",
       {},
       posPath,
       Identity(),
       {},
       {}},
      {"no position: the named file is read where it is",
       0,
       0,
       "pSD3.dat",
       {{"pSD3.dat", tableB}},
       "pSD3.dat",
       pairsB,
       {},
       {"pSD3.dat"}},
      {"no position and no file: identity under the zero name",
       0,
       0,
       "pSD3.dat",
       {},
       ".\\pSD\\pSD0000000000.dat",
       Identity(),
       {},
       {}},
      {"a longitude without a latitude is no position",
       4.43579,
       0,
       "pSD3.dat",
       {{"pSD3.dat", tableA}},
       "pSD3.dat",
       pairsA,
       {},
       {}},
      {"three lines give three pairs",
       -4.25,
       50.5,
       ".\\pSD\\pSD7500050000.dat",
       {{".\\pSD\\pSD7500050000.dat", "0;1\r\n60;61\r\n120;121\r\n"}},
       ".\\pSD\\pSD7500050000.dat",
       Pairs{{0, 1}, {60, 61}, {120, 121}},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    for (const auto& [file, text] : c.present) f.Put(file, text);
    ClassMapper m;
    // A table no case expects, so each case shows that Init replaced it.
    SetTable(m, {{5, 5}});
    m.Longitude = c.lon;
    m.Latitude = c.lat;
    m.pSDdat = c.named;
    std::string name = m.pSDdat;
    // Init takes the listed name and gives back, and keeps in pSDdat, the name it read or will
    // write.
    m.Init(name, f.files);
    EXPECT_EQ(name, c.taken);
    EXPECT_EQ(m.pSDdat, c.taken);
    EXPECT_EQ(TableOf(m), c.table);
    for (const std::string& g : c.gone) EXPECT_FALSE(f.Has(g)) << g;
    for (const std::string& k : c.kept) EXPECT_TRUE(f.Has(k)) << k;
    // After Init the table counts as unchanged, whichever file it came from or whether it was
    // copied.
    EXPECT_FALSE(m.bSDDirty);
  }
}

TEST(CalibrationInit, StartUpLoadsEverySlotFromItsListedName) {
  Folder f;
  MapperArray mappers;
  // A fresh array of mappers, whose slot 1 stays without position and file here.
  CreateMappers(mappers, "", "MAP_2000.BMP");
  // Slot 0 has the station's position and an old slot-numbered file; slot 2
  // is listed with a position whose file is already in the folder.
  f.Put("pSD0.dat", "0;3\r\n");
  mappers[0]->Longitude = 4.43579;
  mappers[0]->Latitude = 50.93272;
  f.Put(".\\pSD\\pSD5800015000.dat", "0;-2\r\n");
  mappers[2]->Longitude = 11.58;
  mappers[2]->Latitude = 48.15;
  mappers[2]->pSDdat = "pSD5800015000.dat";

  // Every slot goes through Init with its listed name, as at start-up.
  LoadCalibrationTables(mappers, f.files);

  EXPECT_EQ(mappers[0]->pSDdat, ".\\pSD\\pSD4357993272.dat");
  EXPECT_EQ(TableOf(*mappers[0]), (Pairs{{0, 3}}));
  EXPECT_TRUE(f.Has(".\\pSD\\pSD4357993272.dat"));
  EXPECT_EQ(mappers[2]->pSDdat, ".\\pSD\\pSD5800015000.dat");
  EXPECT_EQ(TableOf(*mappers[2]), (Pairs{{0, -2}}));
  // A slot with no position and no file gets the zero name and the identity.
  EXPECT_EQ(mappers[1]->pSDdat, ".\\pSD\\pSD0000000000.dat");
  EXPECT_EQ(TableOf(*mappers[1]), Identity());
  // CreateMappers made these mappers, and ReleaseMappers gives them back.
  ReleaseMappers(mappers);
}

// The mapping as it looked up both pairs of every step anew: the table's
// walk must give the same bits.
float DestinToSourceBefore(const ClassMapper& m, float bearing) {
  // Pair j of the periodic continuation: pair j mod n shifted by 180 degrees per period q. With n
  // = 3, j = -1 gives q = -1 and k = 2, pair 2 moved down by 180.
  const auto pair = [&](int n, int j, float& s, float& d) {
    // Division rounding down also for negative j: (j - n + 1) / n is the floor of j / n there.
    const int q = (j >= 0 ? j : j - n + 1) / n;
    const auto k = static_cast<std::size_t>(j - q * n);
    s = m.pS[k] + 180.0f * static_cast<float>(q);
    d = m.pD[k] + 180.0f * static_cast<float>(q);
  };
  const float x0 = bearing;
  float x = bearing;
  if (x > 180.0f) x -= 180.0f;
  // A count of zero or less gives no table; one above the array is cut to its size.
  const int n = m.pSDCount <= 0 ? 0 : std::min<int>(m.pSDCount, ClassMapper::kCalibrationSize);
  if (n == 0) return x;
  float r = 0.0f;
  // Five segments before and after the table cover bearings that lie just beyond its ends; the
  // first segment holding x wins, and none leaves 0.
  for (int i = -5; i <= n + 5; ++i) {
    float lowS, lowD, upS, upD;
    pair(n, i - 1, lowS, lowD);
    pair(n, i, upS, upD);
    if (lowD < x && x <= upD) {
      const float t = static_cast<float>((static_cast<double>(x) - lowD) / (upD - lowD));
      r = lowS + (upS - lowS) * t;
      break;
    }
  }
  // A result that lies on the other half circle from the input, more than 90 and less than 270
  // away, gets 180 added back.
  const float diff = std::fabs(x0 - r);
  if (diff > 90.0f && diff < 270.0f) r += 180.0f;
  return r;
}

TEST(DestinToSource, TheWalkGivesTheBitsOfTheFullLookUp) {
  // Tables of every length (none, negative and too large counts too),
  // sorted and not, with repeated destinations; bearings on the pairs'
  // destinations, one step of single precision either side, beyond either
  // end, and ones no table holds.
  std::mt19937 gen(1215);
  std::uniform_real_distribution<float> angle(-20.0f, 200.0f);
  const float inf = std::numeric_limits<float>::infinity();
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    ClassMapper m;
    // Counts from -2 to 21: negative, zero, and above the array size too.
    const int count = static_cast<int>(gen() % 24) - 2;
    m.pSDCount = static_cast<int16_t>(count);
    for (std::size_t k = 0; k < ClassMapper::kCalibrationSize; ++k) {
      m.pS[k] = angle(gen);
      // In every fifth round each destination copies the one before it, so all destinations are
      // equal.
      m.pD[k] = round % 5 == 0 ? m.pD[k > 0 ? k - 1 : 0] : angle(gen);
    }
    // Half the rounds are sorted by the mapper itself, half are left in the drawn order.
    if (round % 2 == 0) m.Sort();
    std::vector<float> bearings = {0.0f, -0.0f, 180.0f, 360.0f, -500.0f, 1e7f, inf, -inf,
                                   std::numeric_limits<float>::quiet_NaN()};
    for (std::size_t k = 0; k < ClassMapper::kCalibrationSize; ++k) {
      for (float shift : {0.0f, 180.0f, -180.0f, 360.0f}) {
        const float d = m.pD[k] + shift;
        bearings.insert(bearings.end(), {d, std::nextafter(d, inf), std::nextafter(d, -inf)});
      }
    }
    for (int k = 0; k < 40; ++k) bearings.push_back(angle(gen) * 2.0f);
    for (const float b : bearings) {
      // Comparing bit patterns makes NaN equal to itself and tells -0 from 0.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(m.DestinToSource(b)), std::bit_cast<std::uint32_t>(DestinToSourceBefore(m, b)))
          << "round " << round << " count " << count << " bearing " << b;
      ++compared;
    }
  }
  // A floor on the number of comparisons, so that a loop that stopped early cannot pass.
  EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace pv
