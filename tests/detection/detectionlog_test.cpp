/*
 * Tests the detection log: `DetectionLogLine` turns one detection into a comma-separated line,
 * `DetectionLogName` picks the file for the day, and `FileUpdate` appends that line with a CRLF
 * ending. The fixture gives each test a temporary station folder and a settable clock. It also
 * gives a scripted message box, whose queued answers decide between retry, ignore and ending the
 * program, and a terminator that only counts. A file that cannot be opened loses the line
 * silently. A failure after opening shows an error box and is recorded in the error log under
 * "log".
 */
#include "support/reportenv.h"
#include "detection/detectionlog.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/msgbox.h"
#include "platform/vberror.h"
#include "support/filebytes.h"

namespace pv {
namespace {

using testing::ReadFile;

namespace fs = std::filesystem;
// A station's working folder with its error log, a scripted error box and a
// terminator that only counts.
class DetectionLogTest : public ::testing::Test, protected testing::ReportEnvFixture {
 protected:
  // Every test writes under `tmp_`, so a directory that could not be created stops the test before
  // any file is touched.
  void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }

  fs::path Root() const { return fs::path(tmp_.path().toStdString()); }
  // A log can only be opened once "Data" exists. The silent-loss test leaves it out on purpose.
  void MakeDataFolder() { fs::create_directory(Root() / "Data"); }
  std::string DataFile(const std::string& name) const { return ReadFile(Root() / "Data" / name); }

};

struct LineCase {
  const char* name;
  LocaleProfile locale;
  double date;
  double direction, energy, sample;
  int32_t ms;
  const char* expected;
};

// Only the date separator follows the profile ("/" or "."). Numbers are zero-padded to fixed
// widths. For example, direction 5 becomes "005.0", sample 12345 becomes ten digits, ms 37 becomes
// nine digits, and energy -3.25 becomes "-003.3".
TEST(DetectionLogLineTest, NumbersAlwaysUseADotAndTheDateKeepsTheSystemSeparators) {
  const double t = MakeDate(2026, 12, 13, 11, 55, 2);
  const LineCase cases[] = {
      {"dot profile", LocaleProfile::Dot(), t, 45.3, -70.2, 12345, 37,
       "2026/12/13 11:55:02,045.3,0000012345,-070.2,000000037"},
      {"comma profile", LocaleProfile::Comma(), t, 45.3, -70.2, 12345, 37,
       "2026.12.13 11:55:02,045.3,0000012345,-070.2,000000037"},
      {"small direction, no energy", LocaleProfile::Comma(), t, 5, -100, 0, 0,
       "2026.12.13 11:55:02,005.0,0000000000,-100.0,000000000"},
      {"largest sample clock", LocaleProfile::Dot(), t, 359.94, -3.25, 2099999999, 99,
       "2026/12/13 11:55:02,359.9,2099999999,-003.3,000000099"},
      {"midnight", LocaleProfile::Dot(), MakeDate(2027, 1, 1), 0, 0, 1, 123456789,
       "2027/01/01 00:00:00,000.0,0000000001,000.0,123456789"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectionLogLine(c.date, c.direction, c.energy, c.sample, c.ms, c.locale),
              c.expected);
  }
}

// The name depends only on the day and not on the locale, so 23:59:59 still names the same day.
// The path uses a backslash.
TEST(DetectionLogLineTest, FileNameIsTheDayOfTheCurrentDate) {
  EXPECT_EQ(DetectionLogName(MakeDate(2026, 12, 13, 23, 59, 59), LocaleProfile::Comma()),
            "Data\\20261213N.csv");
  EXPECT_EQ(DetectionLogName(MakeDate(2026, 12, 14), LocaleProfile::Dot()), "Data\\20261214N.csv");
}

// The second call appends instead of replacing. After success, `sErrProcName` is still left naming
// `FileUpdate`.
TEST_F(DetectionLogTest, AppendsOneCrLfLinePerDetection) {
  MakeDataFolder();
  const double t = clock_.Now();
  FileUpdate(env_, t, 45.3, -70.2, 12345, 37);
  FileUpdate(env_, t, 5, -100, 12346, 38);
  EXPECT_EQ(DataFile("20261213N.csv"),
            "2026/12/13 11:55:02,045.3,0000012345,-070.2,000000037\r\n"
            "2026/12/13 11:55:02,005.0,0000012346,-100.0,000000038\r\n");
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_EQ(state_.ctx.sErrProcName, "FileUpdate");
}

TEST_F(DetectionLogTest, CommaProfileWritesItsDateSeparatorButDottedNumbers) {
  MakeDataFolder();
  log_.locale = LocaleProfile::Comma();
  FileUpdate(env_, clock_.Now(), 45.3, -70.2, 12345, 37);
  EXPECT_EQ(DataFile("20261213N.csv"), "2026.12.13 11:55:02,045.3,0000012345,-070.2,000000037\r\n");
}

TEST_F(DetectionLogTest, DetectionsEitherSideOfMidnightGoToTwoFiles) {
  MakeDataFolder();
  clock_.SetNow(MakeDate(2026, 12, 13, 23, 59, 59));
  FileUpdate(env_, clock_.Now(), 10, -60, 1, 1);
  clock_.SetNow(MakeDate(2026, 12, 14, 0, 0, 0));
  FileUpdate(env_, clock_.Now(), 20, -61, 2, 2);
  EXPECT_EQ(DataFile("20261213N.csv"), "2026/12/13 23:59:59,010.0,0000000001,-060.0,000000001\r\n");
  EXPECT_EQ(DataFile("20261214N.csv"), "2026/12/14 00:00:00,020.0,0000000002,-061.0,000000002\r\n");
}

TEST_F(DetectionLogTest, ALogThatCannotBeOpenedLosesTheLineSilently) {
  // No "Data" folder: the open fails, nothing is reported or created.
  FileUpdate(env_, clock_.Now(), 45.3, -70.2, 12345, 37);
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_EQ(end_.ended, 0);
  // The failed open creates neither the "Data" folder nor an error log folder.
  EXPECT_FALSE(fs::exists(Root() / "Data"));
  EXPECT_FALSE(fs::exists(Root() / "log"));
}

struct FailureCase {
  const char* name;
  std::vector<int> answers;
  size_t boxes;
  int ended;
};

// A NaN direction makes the write fail after the open. The box answer then decides what happens:
// retry writes again and fails again, so a second box needs an ignore. Abort or cancel end the
// program. Any other answer just leaves.
TEST_F(DetectionLogTest, AFailureAfterOpeningIsReportedAndTheAnswerActedOn) {
  MakeDataFolder();
  const FailureCase cases[] = {
      {"ignore skips the line", {kIgnore}, 1, 0},
      {"retry writes again and fails again", {kRetry, kIgnore}, 2, 0},
      {"abort ends the program", {kAbort}, 1, 1},
      {"cancel ends the program", {kCancel}, 1, 1},
      {"no box answer leaves", {kOK}, 1, 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // `box_` and `end_` persist across the loop's cases, so each case resets them.
    box_.shown.clear();
    box_.answers.assign(c.answers.begin(), c.answers.end());
    end_.ended = 0;
    // A direction that cannot be written: the line is never half-written.
    FileUpdate(env_, clock_.Now(), std::numeric_limits<double>::quiet_NaN(), -70.2, 1, 1);
    ASSERT_EQ(box_.shown.size(), c.boxes);
    EXPECT_EQ(box_.shown[0].title, "FileUpdate:0 Runtime Error");
    EXPECT_NE(box_.shown[0].prompt.find("Error #  6 "), std::string::npos) << box_.shown[0].prompt;
    EXPECT_EQ(end_.ended, c.ended);
    // The day file stays empty after every case, so no partial line is ever written.
    EXPECT_EQ(DataFile("20261213N.csv"), "");
  }
  // Reported failures are also appended to the error log, with CRLF endings.
  const std::string errorLog = ReadFile(Root() / "log" / "PV V8.5.31 log.txt");
  EXPECT_NE(errorLog.find("   FileUpdate Runtime Error\r\n"), std::string::npos);
}

// A write the disk refuses is reported as a full disk (61); the line is not
// retried behind the user's back.
TEST_F(DetectionLogTest, AWriteTheDiskRefusesIsReportedAsAFullDisk) {
  // Opening `/dev/full` succeeds, but every write to it fails for lack of space. Linking the day's
  // file to it therefore makes the write fail only after the open.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  MakeDataFolder();
  fs::create_symlink("/dev/full", Root() / "Data" / "20261213N.csv");
  box_.answers.assign({kIgnore});
  FileUpdate(env_, clock_.Now(), 45.3, -70.2, 12345, 37);
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].title, "FileUpdate:0 Runtime Error");
  EXPECT_NE(box_.shown[0].prompt.find("Error #  61 "), std::string::npos) << box_.shown[0].prompt;
  EXPECT_EQ(end_.ended, 0);
}

}  // namespace
}  // namespace pv
