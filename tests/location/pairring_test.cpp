/*
 * Tests a fixed ring of direction pairs and the text file it is saved to. Store moves pMAIndex on
 * by one, wrapping at kSize, and writes the pair there with flag -1. TakeBack clears that flag and
 * steps the index back, so the next Store reuses the entry. PairSlot and Position read entries
 * back by slot and by age. SavepMA writes an index line and one CR LF line per entry in a dot or
 * comma profile, and LoadpMA reads either, reports damage and fills only a ring that holds nothing
 * yet.
 */
#include "location/pairring.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "support/tempdir.h"

namespace pv {
namespace {

constexpr double kDay = 45356.5;  // 5 March 2024, noon

TEST(PairRing, StoresAfterTheNewestAndTakesBackWithoutLeavingAPair) {
  // A fresh ring starts at index 0, so the first Store lands in entry 1 and entry 0 stays empty.
  PairRing ring;
  ring.Store(kDay, 10.5, 3, 170.25);
  ring.Store(kDay + 0.001, 20, 4, 160);
  EXPECT_EQ(ring.pMAIndex, 2);
  EXPECT_EQ(ring.pMAFlag[2], -1);
  EXPECT_EQ(ring.NewestTime(), kDay + 0.001);

  // The locator rejects the pair it just stored.
  ring.TakeBack();
  EXPECT_EQ(ring.pMAIndex, 1);
  EXPECT_EQ(ring.NewestTime(), kDay);
  EXPECT_EQ(ring.pMAFlag[2], 0) << "a rejected pair must not come back at the next redraw";
  EXPECT_EQ(ring.PairSlot(2), -1);
  EXPECT_EQ(ring.PairSlot(1), 3);

  // The next pair goes into the same entry.
  ring.Store(kDay + 0.002, 30, 5, 150);
  EXPECT_EQ(ring.pMAIndex, 2);
  EXPECT_EQ(ring.PairSlot(2), 5);
  EXPECT_EQ(ring.pMADirLocal[2], 30);
}

TEST(PairRing, WrapsAtTheEndAndWalksFromTheOldest) {
  PairRing ring;
  // Placing the index on the last entry makes the next Store wrap to entry 0.
  ring.pMAIndex = PairRing::kSize - 1;
  ring.Store(kDay, 1, 1, 2);
  EXPECT_EQ(ring.pMAIndex, 0);
  // Position(k) names the entry k steps after the oldest: with the newest in entry 0, walk step 0
  // is entry 1 and step kSize-1 is entry 0.
  EXPECT_EQ(ring.Position(PairRing::kSize - 1), 0) << "the newest comes last";
  EXPECT_EQ(ring.Position(0), 1) << "the oldest is the entry after the newest";
  // Taking back from entry 0 wraps the index to kSize-1.
  ring.TakeBack();
  EXPECT_EQ(ring.pMAIndex, PairRing::kSize - 1);
  EXPECT_EQ(ring.pMAFlag[0], 0);

  ring.Store(kDay, 1, 1, 2);
  // Clear puts the index back to 0 and leaves no entry naming a slot.
  ring.Clear();
  EXPECT_EQ(ring.pMAIndex, 0);
  for (int k = 0; k < PairRing::kSize; ++k) ASSERT_EQ(ring.PairSlot(k), -1) << k;
}

TEST(PairRing, OnlySlotsThatExistAreNamed) {
  PairRing ring;
  struct Case {
    int16_t flag, mapper;
    int slot;
  } cases[] = {{-1, 0, 0}, {-1, 100, 100}, {-1, 101, -1}, {-1, -3, -1}, {0, 7, -1}, {1, 7, 7}};
  for (const Case& c : cases) {
    ring.pMAFlag[5] = c.flag;
    ring.pMAMapper[5] = c.mapper;
    EXPECT_EQ(ring.PairSlot(5), c.slot) << c.flag << " " << c.mapper;
  }
  EXPECT_EQ(ring.PairSlot(-1), -1);
  EXPECT_EQ(ring.PairSlot(PairRing::kSize), -1);
}

// ------------------------------------------------------------- the file --

struct Folder {
  // The clock is set a quarter day past kDay, so an entry loaded with day count 0 reads as a time
  // that differs from every stored one.
  testing::TempDir tmp;
  Files files{tmp.path()};
  ManualClock clock{kDay + 0.25};
  std::string Text() const { return files.ReadAll(kPairRingFile); }
  void Put(const std::string& text) const { files.WriteAll(kPairRingFile, text); }
};

// The second pair is taken back and the third overwrites it, so entries 1 and 2 hold pairs, entry
// 0 is empty and the index is 2.
PairRing TwoPairs() {
  PairRing ring;
  ring.Store(45356.123456789, 10.5, 3, 170.25);
  ring.Store(45356.5, 95.004, 100, 5);
  ring.TakeBack();
  ring.Store(45356.75, 0.125, 12, 179.995);
  return ring;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    out.push_back(text.substr(start, end - start));
  }
  // Text left over after the last CR LF means the file ended inside a line.
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return out;
}

// Each line holds the time to six decimals, the flag, both bearings as three digits and two
// decimals, and the slot. The bearings are rounded: 0.125 is shown as 000.13 and 179.995 as
// 180.00.
TEST(PairRingFile, WrittenByteForByteInBothDecimalProfiles) {
  struct Case {
    LocaleProfile locale;
    std::vector<std::string> head;
    std::string empty;
  } cases[] = {
      {LocaleProfile::Dot(),
       {" 2 ", "0.000000; 0 ;000.00; 0 ;000.00", "45356.123457;-1 ;010.50; 3 ;170.25",
        "45356.750000;-1 ;000.13; 12 ;180.00"},
       "0.000000; 0 ;000.00; 0 ;000.00"},
      {LocaleProfile::Comma(),
       {" 2 ", "0,000000; 0 ;000,00; 0 ;000,00", "45356,123457;-1 ;010,50; 3 ;170,25",
        "45356,750000;-1 ;000,13; 12 ;180,00"},
       "0,000000; 0 ;000,00; 0 ;000,00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.decimal);
    Folder f;
    SavepMA(TwoPairs(), f.files, c.locale);
    const std::vector<std::string> lines = Lines(f.Text());
    // The index line comes first, then one line for each of the kSize entries.
    ASSERT_EQ(lines.size(), 1u + PairRing::kSize);
    for (std::size_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(lines[i], c.head[i]) << i;
    // Entries with no pair are written as zeros in the same layout.
    for (std::size_t i = c.head.size(); i < lines.size(); ++i) ASSERT_EQ(lines[i], c.empty) << i;
  }
}

TEST(PairRingFile, ReadsBackWhicheverDecimalPointItWasWrittenWith) {
  const PairRing saved = TwoPairs();
  for (const LocaleProfile& loc : {LocaleProfile::Dot(), LocaleProfile::Comma()}) {
    SCOPED_TRACE(loc.decimal);
    Folder f;
    SavepMA(saved, f.files, loc);
    PairRing ring;
    LoadpMA(ring, f.files, f.clock);
    EXPECT_EQ(ring.pMAIndex, 2);
    EXPECT_EQ(ring.pMAFlag, saved.pMAFlag);
    EXPECT_EQ(ring.pMAMapper, saved.pMAMapper);
    // Only six decimals of the day survive the round trip.
    EXPECT_NEAR(ring.pMATime[1], 45356.123457, 1e-9);
    EXPECT_EQ(ring.pMADirLocal[1], 10.5);
    EXPECT_EQ(ring.pMADirRemote[2], 180.0);
    // An empty entry's day count 0 reads as the present.
    EXPECT_EQ(ring.pMATime[0], f.clock.Now());
    EXPECT_EQ(ring.pMATime[1999], f.clock.Now());
  }
}

// Each case shows which entries a damaged file still fills, through the mapper values left after
// the load.
TEST(PairRingFile, DamagedFilesKeepWhatCouldBeReadAndAreSaidToBe) {
  const std::string good1 = "45356.5;-1 ;010.00; 3 ;020.00\r\n";
  const std::string good2 = "45356.6;-1 ;030.00; 4 ;040.00\r\n";
  struct Case {
    const char* what;
    std::string text;
    int16_t index;
    int16_t mapper0, mapper1, mapper2;  // slots of entries 0 to 2 after the load
    const char* damage;
  } cases[] = {
      {"a short file", " 1 \r\n" + good1, 1, 3, 9, 9, "it ends after 2 of 2001 lines"},
      {"a line of four fields is passed over", " 1 \r\n45356.5;-1 ;010.00; 3\r\n" + good2, 1, 9, 4,
       9, "line 2 does not read; it ends after 3 of 2001 lines"},
      {"an index too large for the file's number ends the load", " 70000 \r\n" + good1, 0, 9, 9, 9,
       "line 1 does not read; it ends after 2 of 2001 lines"},
      {"an index beyond the ring is brought into it", " 2500 \r\n" + good1, 500, 3, 9, 9,
       "it ends after 2 of 2001 lines"},
      {"a negative index too", " -3 \r\n" + good1, 1997, 3, 9, 9, "it ends after 2 of 2001 lines"},
      {"a slot number too large for the file's number ends the load there",
       " 1 \r\n" + good1 + "45356.6;-1 ;030.00; 99999 ;040.00\r\n" + good2, 1, 3, 9, 9,
       "line 3 does not read; it ends after 4 of 2001 lines"},
      {"a slot outside 0 to 100 is kept as read",
       " 1 \r\n" + good1 + "45356.6;-1 ;030.00; 250 ;040.00\r\n", 1, 3, 250, 9, "it ends after 3 of 2001 lines"},
      {"a field that is no number reads 0", " 1 \r\n45356.5;-1 ;abc; 3 ;020.00\r\n", 1, 3, 9, 9,
       "line 2 does not read; it ends after 2 of 2001 lines"},
      {"an empty file", "", 0, 9, 9, 9, "it is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    f.Put(c.text);
    PairRing ring;
    // Entries 0 to 2 are preset to 9, so an entry still at 9 shows the load never reached it.
    for (int k = 0; k < 3; ++k) ring.pMAMapper[static_cast<std::size_t>(k)] = 9;
    const FileRead read = LoadpMA(ring, f.files, f.clock);
    EXPECT_EQ(ring.pMAIndex, c.index);
    EXPECT_EQ(ring.pMAMapper[0], c.mapper0);
    EXPECT_EQ(ring.pMAMapper[1], c.mapper1);
    EXPECT_EQ(ring.pMAMapper[2], c.mapper2);
    EXPECT_TRUE(read.damaged());
    EXPECT_EQ(read.damage, c.damage);
  }
}

TEST(PairRingFile, ItsOwnFileReadsWholeAndACutOneDoesNot) {
  for (const LocaleProfile& loc : {LocaleProfile::Dot(), LocaleProfile::Comma()}) {
    Folder f;
    SavepMA(TwoPairs(), f.files, loc);
    PairRing ring;
    EXPECT_EQ(LoadpMA(ring, f.files, f.clock).state, FileRead::State::kWhole);
    const std::string text = f.Text();
    // Dropping the last five bytes cuts the final line and its CR LF.
    f.Put(text.substr(0, text.size() - 5));
    PairRing cut;
    EXPECT_EQ(LoadpMA(cut, f.files, f.clock).damage, "it ends inside line 2001");
    EXPECT_EQ(cut.pMAIndex, 2) << "what was read stays";
  }
  Folder none;
  PairRing ring;
  // A missing file is reported as kNone and not as damaged.
  EXPECT_EQ(LoadpMA(ring, none.files, none.clock).state, FileRead::State::kNone) << "a first start";
}

// The re-location calibrates in single precision: a damaged entry whose
// bearing is beyond it would end the re-location of every pair after it.
TEST(PairRingFile, ABearingTooLargeForASingleHoldsNoPair) {
  // A bearing beyond single precision clears the flag and leaves the slot as read. The largest
  // single still fits, so that entry keeps its pair.
  const struct {
    const char* what;
    const char* local;
    const char* remote;
    int16_t flag;
  } cases[] = {
      {"local", "1e39", "020.00", 0},
      {"remote", "010.00", "-1e39", 0},
      {"the largest single", "3.4e38", "-3.4e38", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    f.Put(std::string(" 1 \r\n45356.5;-1 ;") + c.local + "; 3 ;" + c.remote + "\r\n45356.6;-1 ;030.00; 4 ;040.00\r\n");
    PairRing ring;
    LoadpMA(ring, f.files, f.clock);
    EXPECT_EQ(ring.pMAFlag[0], c.flag);
    EXPECT_EQ(ring.PairSlot(0), c.flag == 0 ? -1 : 3);
    EXPECT_EQ(ring.pMAMapper[0], 3) << "kept as read";
    EXPECT_EQ(ring.PairSlot(1), 4) << "the pair after it";
  }
}

// The ring already holds a stored pair, so the load leaves its index, slot and flags as they were.
TEST(PairRingFile, LoadsOnlyIntoARingNotYetFilled) {
  Folder f;
  SavepMA(TwoPairs(), f.files, LocaleProfile::Dot());
  PairRing ring;
  ring.Store(kDay, 1, 1, 1);
  LoadpMA(ring, f.files, f.clock);
  EXPECT_EQ(ring.pMAIndex, 1);
  EXPECT_EQ(ring.pMAMapper[1], 1);
  EXPECT_EQ(ring.pMAFlag[2], 0);

  PairRing none;
  Folder empty;
  LoadpMA(none, empty.files, empty.clock);  // no file: nothing happens
  EXPECT_EQ(none.pMAIndex, 0);
}

TEST(PairRingFile, AFailedSaveReachesTheCaller) {
  Folder f;
  // The fault hook fails only the step that syncs the file, with EIO.
  f.files.SetWriteFault([](WriteStep step) { return step == WriteStep::kSyncFile ? EIO : 0; });
  EXPECT_ANY_THROW(SavepMA(TwoPairs(), f.files, LocaleProfile::Dot()));
}

}  // namespace
}  // namespace pv
