/*
 * Tests two pieces of the network's state: the online list (ClassOnline) and the ignore list
 * (IgnoreList). Entries enter the online list through Into or Update. From takes out the oldest
 * and Top only reads it. Display writes the list into a list control, and LocaleNumber is how the
 * list reads its coordinate texts. The ignore list reads IgnoreList.txt through a Files object and
 * keeps the lines it read. It reads the file again only when the file's archive flag is set or
 * when it holds nothing.
 */
#include "network/online.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/controls.h"
#include "network/ignorelist.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/errors.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using pv::testing::ErrorOf;
using pv::testing::TempDir;
using pv::testing::WriteFile;

// The profile with a dot as decimal separator, used by every test that does not name another.
const LocaleProfile kDot = LocaleProfile::Dot();
constexpr double kNow = 46000.5;

// A list of capacity 50 (49 entries) as the station holds it.
class OnlineList : public ::testing::Test {
 protected:
  // A capacity of 50 holds 49 entries; the lifecycle test below shows the same with Init(3)
  // holding 2.
  void SetUp() override { online.Init(50); }
  void Add(int i) {
    online.Into("S" + std::to_string(i), "10.0.0." + std::to_string(i),
                "004." + std::to_string(10000 + i), "50." + std::to_string(10000 + i), kNow + i,
                kDot);
  }
  ClassOnline online;
};

// When the list is full, the newcomer is dropped and the oldest is kept: From still yields S1
// through S49 in order and then reports empty.
TEST_F(OnlineList, KeepsAtMost49AndTheNextIsLost) {
  for (int i = 1; i <= 49; ++i) Add(i);
  EXPECT_EQ(online.Count(), 49);
  Add(50);
  EXPECT_EQ(online.Count(), 49);
  OnlineEntry e;
  for (int i = 1; i <= 49; ++i) {
    ASSERT_TRUE(online.From(e));
    EXPECT_EQ(e.name, "S" + std::to_string(i));
  }
  EXPECT_FALSE(online.From(e));
}

// Update compares each of the four texts (name, address, longitude, latitude) separately against
// every stored entry. One equal text is enough to skip the newcomer. Found matches if any one text
// is equal, comparing case-sensitively.
TEST_F(OnlineList, UpdateSkipsAStationSharingAnyOfItsTexts) {
  online.Update("A", "10.0.0.1", "004.43579", "50.93272", kNow, kDot);
  // Each differs from A in all but one text.
  online.Update("A", "10.0.0.2", "005.00000", "51.00000", kNow, kDot);
  online.Update("B", "10.0.0.1", "005.00000", "51.00000", kNow, kDot);
  online.Update("B", "10.0.0.2", "004.43579", "51.00000", kNow, kDot);
  online.Update("B", "10.0.0.2", "005.00000", "50.93272", kNow, kDot);
  EXPECT_EQ(online.Count(), 1);
  online.Update("B", "10.0.0.2", "005.00000", "51.00000", kNow, kDot);
  EXPECT_EQ(online.Count(), 2);
  EXPECT_TRUE(online.Found("x", "x", "x", "51.00000"));
  EXPECT_FALSE(online.Found("a", "x", "x", "x")) << "case counts";
}

// Refusals raise no error and just leave the list empty. Zero, text after the number, hex, NaN,
// infinity, overflow and an embedded NUL all count as unreadable. Surrounding spaces and an
// exponent are accepted.
TEST_F(OnlineList, IntoNeedsANameAndTwoReadableNonZeroNumbers) {
  struct Case {
    std::string name, lon, lat;
  };
  const std::vector<Case> refused = {
      {"", "4.5", "50.5"},      {"A", "0", "50.5"},        {"A", "4.5", "000.00000"},
      {"A", "abc", "50.5"},     {"A", "4.5", "1e999"},     {"A", "nan", "50.5"},
      {"A", "4.5", "0x10"},     {"A", "4.5km", "50.5"},    {"A", std::string(1 << 20, '9'), "5"},
      {"A", "4.5", "-inf"},     {"A", std::string("4\0", 2), "50.5"}};
  for (const Case& c : refused) {
    EXPECT_EQ(ErrorOf([&] { online.Into(c.name, "1.2.3.4", c.lon, c.lat, kNow, kDot); }), 0);
    EXPECT_EQ(online.Count(), 0) << c.name << " " << c.lon.substr(0, 10) << " " << c.lat;
  }
  online.Into("A", "1.2.3.4", " -4.5 ", "1e2", kNow, kDot);
  EXPECT_EQ(online.Count(), 1);
}

// Unreadable text reads as 0. The separator the profile does not use is taken as digit grouping,
// so "004.43579" under the comma profile becomes 443579. An underflow such as "1e-999" also gives
// 0.
TEST(LocaleNumberTable, ReadsWithTheProfilesSeparator) {
  const LocaleProfile comma = LocaleProfile::Comma();
  EXPECT_DOUBLE_EQ(LocaleNumber("4.43579", kDot), 4.43579);
  EXPECT_DOUBLE_EQ(LocaleNumber("4,43579", comma), 4.43579);
  EXPECT_DOUBLE_EQ(LocaleNumber("-004.43579", kDot), -4.43579);
  // The other separator groups digits, as the system's own reading does.
  EXPECT_DOUBLE_EQ(LocaleNumber("1,234.5", kDot), 1234.5);
  EXPECT_DOUBLE_EQ(LocaleNumber("004.43579", comma), 443579);
  EXPECT_EQ(LocaleNumber("1.5.5", kDot), 0);
  EXPECT_EQ(LocaleNumber(",5", kDot), 0);
  EXPECT_EQ(LocaleNumber("", kDot), 0);
  EXPECT_EQ(LocaleNumber("1e", kDot), 0);
  EXPECT_EQ(LocaleNumber("1e-999", kDot), 0);
}

// An empty list answers false to both Top and From. A station taken out with From can be put back
// by Update, and it then goes to the end behind the older entries.
TEST_F(OnlineList, FromMovesTheRestUpAndTopDoesNot) {
  OnlineEntry e;
  EXPECT_FALSE(online.Top(e));
  EXPECT_FALSE(online.From(e));
  EXPECT_EQ(online.Count(), 0);
  Add(1);
  ASSERT_TRUE(online.Top(e));
  EXPECT_EQ(online.Count(), 1);
  ASSERT_TRUE(online.From(e));
  EXPECT_EQ(e.name, "S1");
  EXPECT_EQ(e.address, "10.0.0.1");
  EXPECT_EQ(e.longitude, "004.10001");
  EXPECT_EQ(e.latitude, "50.10001");
  EXPECT_DOUBLE_EQ(e.time, kNow + 1);
  EXPECT_EQ(online.Count(), 0);

  Add(2);
  Add(3);
  Add(4);
  ASSERT_TRUE(online.From(e));
  EXPECT_EQ(e.name, "S2");
  // The station that left may come back.
  online.Update("S2", "10.0.0.2", "004.10002", "50.10002", kNow, kDot);
  std::vector<std::string> names;
  while (online.From(e)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"S3", "S4", "S2"}));
}

// Display first empties the control, so "stale" is gone. Each line starts with a space, and the
// date and time use the separators passed in. A comma inside a name is kept as it is.
TEST_F(OnlineList, DisplayShowsOneLinePerEntryOldestFirst) {
  ListControl list;
  list.AddItem("stale");
  online.Into("Far, away", "10.0.0.7", "004.43579", "50.93272", MakeDate(2026, 12, 13, 11, 53, 41),
              kDot);
  online.Into("Home", "0.0.0.0", "005.00000", "51.00000", MakeDate(2026, 12, 13, 11, 54, 0),
              kDot);
  online.Display(list, {',', '-', '.'});
  EXPECT_EQ(list.Items(),
            (std::vector<std::string>{
                " 2026-12-13 11.53.41, 10.0.0.7, 004.43579, 50.93272, Far, away",
                " 2026-12-13 11.54.00, 0.0.0.0, 005.00000, 51.00000, Home"}));
}

// Init must come first: Into before it raises error 9, and so does a negative capacity. Calling
// Init again discards every entry.
TEST(OnlineListLifecycle, BeforeInitIntoRaisesAndInitEmpties) {
  ClassOnline online;
  EXPECT_EQ(ErrorOf([&] { online.Into("A", "1", "4.5", "50.5", kNow, kDot); }), 9);
  EXPECT_EQ(ErrorOf([&] { online.Init(-1); }), 9);
  online.Init(3);
  for (int i = 1; i <= 5; ++i)
    online.Into("S" + std::to_string(i), "a", "4.5", "50.5", kNow, kDot);
  EXPECT_EQ(online.Count(), 2);
  online.Init(3);
  EXPECT_EQ(online.Count(), 0);
}

// ------------------------------------------------------------- ignore list --

class Ignore : public ::testing::Test {
 protected:
  // Files is rooted at the same temporary folder, so this is the file the list reads.
  void Write(std::string_view bytes) { WriteFile(dir / "IgnoreList.txt", bytes); }
  TempDir dir;
  Files files{dir.path()};
  IgnoreList list;
};

// With no file, nothing matches, not even an empty address.
TEST_F(Ignore, MissingFileIgnoresNobody) {
  EXPECT_FALSE(list.IsIgnored(files, "10.0.0.7"));
  EXPECT_FALSE(list.IsIgnored(files, ""));
}

TEST_F(Ignore, LinesAndAddressAreComparedTrimmed) {
  Write("10.0.0.1\r\n  10.0.0.7   \r\n10.0.0.9\n10.0.0.10\r10.0.0.11");
  struct Case {
    const char* address;
    bool ignored;
  };
  for (const Case& c : std::vector<Case>{{" 10.0.0.7 ", true},
                                         {"10.0.0.7", true},
                                         {"10.0.0.1", true},
                                         {"10.0.0.9", true},
                                         {"10.0.0.10", true},
                                         {"10.0.0.11", true},
                                         {"10.0.0.70", false},
                                         {"10.0.0", false},
                                         {"", false}}) {
    EXPECT_EQ(list.IsIgnored(files, c.address), c.ignored) << '"' << c.address << '"';
  }
  EXPECT_EQ(list.count, 5);
}

TEST_F(Ignore, BlankLinesIgnoreNobody) {
  // A blank line, as an editor leaves at the end or between entries, names
  // no address: a station whose numeric address is not known (an empty
  // text) is not ignored by it.
  Write("\r\n10.0.0.7\r\n   \r\n");
  for (const char* address : {"", "   ", "0.0.0.0", "10.0.0.8"})
    EXPECT_FALSE(list.IsIgnored(files, address)) << '"' << address << '"';
  EXPECT_TRUE(list.IsIgnored(files, "10.0.0.7"));
}

TEST_F(Ignore, EverySpellingOfAnIgnoredAddressIsIgnored) {
  // A peer may name an ignored station in any spelling that the system
  // connects to as the same address.
  Write("127.0.7.3\r\n127.00.00.9\r\n");
  struct Case {
    const char* address;
    bool ignored;
  };
  for (const Case& c : std::vector<Case>{{"127.0.7.03", true},
                                         {"127.000.007.003", true},
                                         {"0x7f.0.7.3", true},
                                         {"127.0.0.9", true},
                                         {"127.0.0.011", true},  // octal 9
                                         {"127.0.7.030", false},  // octal 24
                                         {"127.0.7.4", false},
                                         {"", false}}) {
    EXPECT_EQ(list.IsIgnored(files, c.address), c.ignored) << '"' << c.address << '"';
  }
}

TEST_F(Ignore, OnlyTheFirst100LinesCount) {
  std::string text;
  for (int i = 1; i <= 150; ++i) text += "10.0." + std::to_string(i / 256) + "." +
                                         std::to_string(i % 256) + "\r\n";
  Write(text);
  EXPECT_TRUE(list.IsIgnored(files, "10.0.0.1"));
  EXPECT_TRUE(list.IsIgnored(files, "10.0.0.100"));
  EXPECT_FALSE(list.IsIgnored(files, "10.0.0.101"));
  EXPECT_FALSE(list.IsIgnored(files, "10.0.0.150"));
  EXPECT_EQ(list.count, 100);
}

// Reading the file clears its archive flag and writing it sets the flag again. A set flag makes
// the next IsIgnored read the new content in place of the kept lines.
TEST_F(Ignore, AnOutsideEditIsReadAtTheNextUse) {
  Write("10.0.0.1\r\n");
  EXPECT_TRUE(list.IsIgnored(files, "10.0.0.1"));
  EXPECT_FALSE(files.ArchiveFlag("IgnoreList.txt")) << "reading clears the change flag";
  Write("10.0.0.2\r\n10.0.0.3\r\n");
  ASSERT_TRUE(files.ArchiveFlag("IgnoreList.txt"));
  EXPECT_FALSE(list.IsIgnored(files, "10.0.0.1"));
  EXPECT_TRUE(list.IsIgnored(files, "10.0.0.3"));
}

TEST_F(Ignore, KeptLinesServeUntilTheFileChanges) {
  Write("10.0.0.1\r\n");
  EXPECT_TRUE(list.IsIgnored(files, "10.0.0.1"));
  // Change the kept lines behind the file's back: with the flag clear the
  // file is not read again.
  list.lines[0] = "10.9.9.9";
  EXPECT_TRUE(list.IsIgnored(files, "10.9.9.9"));
}

// Nothing is kept when the file is empty (count 0). The next call therefore reads the file even
// though its flag was cleared by hand.
TEST_F(Ignore, AnEmptyListIsReadAgainAtEveryCall) {
  Write("");
  EXPECT_FALSE(list.IsIgnored(files, "10.0.0.1"));
  EXPECT_EQ(list.count, 0);
  // Written with a clear flag, the new content is still found because
  // nothing was kept.
  Write("10.0.0.1");
  files.ClearArchive("IgnoreList.txt");
  EXPECT_TRUE(list.IsIgnored(files, "10.0.0.1"));
}

// Both a folder in the file's place and a file that cannot be opened answer false. The permission
// case is skipped for root, whom the permissions do not stop.
TEST_F(Ignore, AFileThatCannotBeReadAnswersFalse) {
  std::filesystem::create_directory(dir / "IgnoreList.txt");  // a folder, not a file
  EXPECT_FALSE(list.IsIgnored(files, "10.0.0.1"));
  std::filesystem::remove(dir / "IgnoreList.txt");
  Write("10.0.0.1\r\n");
  std::filesystem::permissions(dir / "IgnoreList.txt", std::filesystem::perms::none);
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  EXPECT_FALSE(list.IsIgnored(files, "10.0.0.1"));
}

TEST_F(Ignore, OddBytesInTheFileAreJustText) {
  std::string content("\0\xff\r\n10.0.0.1\x80\r\n", 15);
  content.append(1 << 20, 'x');
  content += "\r\n10.0.0.2";
  Write(content);
  EXPECT_FALSE(list.IsIgnored(files, "10.0.0.1"));
  EXPECT_TRUE(list.IsIgnored(files, "10.0.0.2"));
  EXPECT_TRUE(list.IsIgnored(files, std::string("\0\xff", 2)));
}

}  // namespace
}  // namespace pv
