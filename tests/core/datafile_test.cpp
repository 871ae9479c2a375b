// What counts as a damaged data file, how the station keeps one aside and
// says so, and how a save that its procedure passes over still reaches the
// error log.
#include "core/datafile.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/proc.h"
#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/split.h"
#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using testing::Count;
using testing::ReadFile;
using testing::WriteFile;

TEST(DataFile, ALineFrameIsWholeOnlyWithEveryLineAndItsEnd) {
  struct Case {
    const char* text;
    std::size_t expected;
    std::size_t badLine;
    const char* damage;  // "" for whole
  } cases[] = {
      {"a\r\nb\r\nc\r\n", 3, 0, ""},
      {"a\nb\rc\r\n", 3, 0, ""},
      {"a\r\nb\r\nc\r\nextra\r\n", 3, 0, ""},
      {"a\r\nb\r\nc\r\ncut beyond the format", 3, 0, ""},
      {"a\r\nb\r\nc\r", 3, 0, ""},
      {"", 3, 0, "it is empty"},
      {"", 0, 0, "it is empty"},
      {"a\r\nb\r\n", 3, 0, "it ends after 2 of 3 lines"},
      {"a\r\nb\r\nc", 3, 0, "it ends inside line 3"},
      {"a\r\nb", 3, 0, "it ends inside line 2"},
      {"a\r\nb", 0, 0, "it ends inside line 2"},
      {"a\r\n?\r\nc\r\n", 3, 2, "line 2 does not read"},
      {"a\r\n?\r\n", 3, 2, "line 2 does not read; it ends after 2 of 3 lines"},
      {"a\r\nb", 3, 2, "it ends inside line 2"},
      {"a\r\n", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)) + " of " + std::to_string(c.expected));
    const FileRead r = TextFileRead(c.text, c.expected, c.badLine);
    // damaged() must agree with the damage text being non-empty, and state with both.
    EXPECT_EQ(r.damaged(), *c.damage != 0);
    EXPECT_EQ(r.damage, c.damage);
    EXPECT_EQ(r.state, *c.damage ? FileRead::State::kDamaged : FileRead::State::kWhole);
  }
}

// Accepted: spaces or tabs around the number, a comma as the decimal sign, a bare leading or
// trailing point, and E or D exponents. Refused: nothing at all, a lone sign or point, two
// numbers, trailing text, an incomplete exponent, a semicolon, and a value beyond any double.
TEST(DataFile, ANumberFieldReadsWholeOrNotAtAll) {
  for (const char* yes : {"0", " 004.43579", "-03.50", "4,5", "+1", ".5", "5.", "46000.5", "1.5E+15", "2d-3",
                          "  0000000 ", "\t-1 "})
    EXPECT_TRUE(ReadsAsNumber(yes)) << yes;
  for (const char* no : {"", " ", "-", ".", "abc", "4.4.4", "12x", "1 2", "1e", "1e+", "4;5", "1e999"})
    EXPECT_FALSE(ReadsAsNumber(no)) << no;
}

// The log lives in the temporary folder, and the clock stands still at 20:33:18 today, so names
// and log lines built from the time are predictable.
class KeepAside : public ::testing::Test {
 protected:
  // Reads the log file under the fixed name the log writer gives it in the log folder.
  std::string ErrorLog() const { return ReadFile(dir_ / "log" / "PV V8.5.31 log.txt"); }

  testing::TempDir dir_;
  Files files_{dir_.path()};
  ManualClock clock_{testing::TodayAt(20, 33, 18)};
  ErrState err_;
  ScriptedErrorBox box_;
  ErrorLogState state_;
  LogEnv log_{files_, clock_, LocaleProfile::Dot(), err_, box_, state_};
};

// The damaged file is copied beside itself with ".damaged-" and the date and time added, and the
// original is left unchanged. The message shows the given path with its leading ".\" dropped and
// forward slashes, and it is logged once.
TEST_F(KeepAside, ADamagedFileIsKeptAsFoundAndSaidOnce) {
  fs::create_directories(dir_ / "pSD");
  WriteFile(dir_ / "pSD" / "pSD1.dat", "0;0\r\n10;1");
  const FileRead damaged = FileRead::Damaged("it ends inside line 2");
  const std::string said = KeepDamagedFile(log_, "FrmPeltrovan.Form_Initialize", ".\\pSD\\pSD1.dat", damaged);

  const DateParts d = SplitDate(clock_.Now());
  char stamp[32];
  // The date comes from the clock rather than being written in, so the expected name holds on any
  // day; the time part matches the fixed 20:33:18.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-203318", d.year, d.month, d.day);
  const std::string copy = std::string("pSD1.dat.damaged-") + stamp;
  EXPECT_EQ(ReadFile(dir_ / "pSD" / copy), "0;0\r\n10;1");
  EXPECT_EQ(ReadFile(dir_ / "pSD" / "pSD1.dat"), "0;0\r\n10;1");
  EXPECT_EQ(said, "Peltrovan: pSD/pSD1.dat does not read to its end (it ends inside line 2): kept as it was found in pSD/" +
                      copy + "; the station goes on with what it read.");
  const std::string log = ErrorLog();
  EXPECT_EQ(Count(log, "Damaged File"), 1) << log;
  EXPECT_NE(log.find("FrmPeltrovan.Form_Initialize Damaged File"), std::string::npos) << log;
  EXPECT_NE(log.find("pSD/pSD1.dat does not read to its end (it ends inside line 2)"), std::string::npos) << log;

  // The next start in the same second keeps its own copy.
  KeepDamagedFile(log_, "FrmPeltrovan.Form_Initialize", ".\\pSD\\pSD1.dat", damaged);
  EXPECT_TRUE(fs::exists(dir_ / "pSD" / (copy + "-2")));

  // A whole file or none is not touched and not said.
  for (const FileRead& r : {FileRead::Whole(), FileRead{}})
    EXPECT_EQ(KeepDamagedFile(log_, "FrmPeltrovan.Form_Initialize", "pMA.dat", r), "");
  EXPECT_EQ(Count(ErrorLog(), "Damaged File"), 2);
}

// No copy can be kept: the report says that the file is not replaced
// until it reads whole or a copy can be kept, and the saves refused
// meanwhile are not said again; a read that comes in whole ends the hold.
TEST_F(KeepAside, AFileNoCopyCanBeKeptOfIsHeldAndTheRefusedSavesAreNotSaidAgain) {
  WriteFile(dir_ / "pMA.dat", " 1 \r\n0.0");
  // Every write step fails with ENOSPC, so the copy cannot be made.
  files_.SetWriteFault([](WriteStep step) { return step == WriteStep::kWrite ? ENOSPC : 0; });
  const std::string said =
      KeepDamagedFile(log_, "FrmPeltrovan.Form_Initialize", "pMA.dat", FileRead::Damaged("it ends inside line 2"));
  EXPECT_TRUE(said.starts_with("Peltrovan: pMA.dat does not read to its end (it ends inside line 2): no copy could be "
                               "kept (Path/File access error: pMA.dat.damaged-"))
      << said;
  EXPECT_TRUE(said.ends_with("(No space left on device at write)); the station goes on with what it read, and does "
                             "not replace the file until it reads whole or a copy of it can be kept."))
      << said;
  EXPECT_TRUE(files_.Held("pMA.dat"));

  std::vector<bool> saved;
  // Under a skipping procedure the save is refused because the file is held. The file keeps its
  // damaged contents, and nothing beyond the first report reaches the log.
  Proc::run(err_, {.name = "FrmPeltrovan.Form_Unload", .mode = Mode::Skip}, [&](Proc& p) {
    saved.push_back(SaveOrLog(p, log_, [&] { files_.WriteAll("pMA.dat", "short"); }));
  });
  EXPECT_EQ(saved, std::vector<bool>{false});
  EXPECT_EQ(ReadFile(dir_ / "pMA.dat"), " 1 \r\n0.0");
  const std::string log = ErrorLog();
  EXPECT_EQ(Count(log, "Damaged File"), 1) << log;
  EXPECT_EQ(Count(log, "Runtime Error"), 0) << log;
  // The disk's own "Permission denied" (70 as well) is a failed save.
  LogFailedSave(log_, "FrmPeltrovan.Form_Unload", VbError(kErrPermissionDenied, "Permission denied"));
  EXPECT_EQ(Count(ErrorLog(), "Permission denied"), 1) << ErrorLog();

  // Each pass holds the file again first, so both a whole read and an empty read are shown to end
  // the hold while saying nothing.
  for (const FileRead& r : {FileRead::Whole(), FileRead{}}) {
    files_.Hold("pMA.dat", "damaged-x");
    EXPECT_EQ(KeepDamagedFile(log_, "Timer3_Timer", "pMA.dat", r), "");
    EXPECT_FALSE(files_.Held("pMA.dat"));
  }
}

// The first save fails on ENOSPC and is logged once as error 75, under the procedure's name.
// Clearing the fault lets the second save in the same procedure go through, and no message box is
// shown.
TEST_F(KeepAside, AFailedSaveOfASkippingProcedureIsLoggedOnceAndTheNextGoesOn) {
  WriteFile(dir_ / "pXY.dat", "old");
  files_.SetWriteFault([](WriteStep step) { return step == WriteStep::kWrite ? ENOSPC : 0; });
  std::vector<bool> saved;
  Proc::run(err_, {.name = "FrmPeltrovan.Form_Unload", .mode = Mode::Skip}, [&](Proc& p) {
    saved.push_back(SaveOrLog(p, log_, [&] { files_.WriteAll("pXY.dat", "new"); }));
    files_.SetWriteFault({});
    saved.push_back(SaveOrLog(p, log_, [&] { files_.WriteAll("pMA.dat", "ring"); }));
  });
  EXPECT_EQ(saved, (std::vector<bool>{false, true}));
  EXPECT_EQ(ReadFile(dir_ / "pXY.dat"), "old");
  EXPECT_EQ(ReadFile(dir_ / "pMA.dat"), "ring");
  const std::string log = ErrorLog();
  EXPECT_EQ(Count(log, "Runtime Error"), 1) << log;
  EXPECT_NE(log.find("FrmPeltrovan.Form_Unload Runtime Error"), std::string::npos) << log;
  EXPECT_NE(log.find("Error #  75 Path/File access error: pXY.dat (No space left on device at write)"),
            std::string::npos)
      << log;
  EXPECT_TRUE(box_.shown.empty()) << "no box is shown";
}

}  // namespace
}  // namespace pv
