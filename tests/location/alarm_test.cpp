/*
 * Checks the alarm that starts a user's alarm program when close strikes come faster than a
 * threshold. ClassAlarm::Update takes the centre and the strike position, counts strikes within
 * the radius and, once the rate exceeds the threshold, formats a line with AlarmCommandLine and
 * starts the program through the launcher. A Rig pairs the alarm with a ManualClock the test moves
 * and a RecordingLauncher that notes each start, or reports the program as missing or still
 * running. The last two tests write a shell script into a temporary station folder and run it
 * through a SystemLauncher.
 */
#include "location/alarm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/launcher.h"
#include "platform/locale.h"
#include "platform/vberror.h"
#include "support/errors.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/services.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace pv {
namespace {

// The clock counts in days: StrikeAt adds seconds / 86400 to this start value.
const double kStart = MakeDate(2024, 3, 5, 12, 0, 0);
constexpr double kCentreLat = 50.0, kCentreLon = 4.0;

// Latitude of a point `km` north of the alarm centre.
double North(double km) { return kCentreLat + km / 6378.137 * 57.2958; }

// The rate and distance go out with one decimal (10.25 gives 10.3, 24.96 gives 25.0), latitude
// with two integer digits and longitude with three, each with five decimals. A longitude above 180
// has 360 taken off, so 355.5 goes out as -004.50000 while 180.0 stays. Only the date separator
// follows the locale: a slash for the dot profile, a dot for the comma profile.
TEST(AlarmCommandLine, FieldsWithDotsAndLongitudesEastOrWest) {
  struct Case {
    double rate, km, lat, lon;
    LocaleProfile locale;
    const char* line;
  } cases[] = {
      {12.5, 8.2, 52.1, 5.3, LocaleProfile::Dot(),
       "Alarm.exe 12.5;8.2;52.10000;005.30000;2024/03/05 12:00:00"},
      {12.5, 8.2, 52.1, 5.3, LocaleProfile::Comma(),
       "Alarm.exe 12.5;8.2;52.10000;005.30000;2024.03.05 12:00:00"},
      // Crossed bearings give longitudes from 0 to 360; west goes out negative.
      {18, 0.04, 50.04, 355.5, LocaleProfile::Dot(),
       "Alarm.exe 18.0;0.0;50.04000;-004.50000;2024/03/05 12:00:00"},
      {10.25, 24.96, -33.9, 180.0, LocaleProfile::Dot(),
       "Alarm.exe 10.3;25.0;-33.90000;180.00000;2024/03/05 12:00:00"},
      {11, 3, 0, -3.25, LocaleProfile::Dot(),
       "Alarm.exe 11.0;3.0;00.00000;-003.25000;2024/03/05 12:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AlarmCommandLine(c.rate, c.km, c.lat, c.lon, kStart, c.locale), c.line);
  }
}

// An alarm with a recording launcher that has the alarm program, on a clock
// the test moves.
struct Rig {
  // Without the program in the installed set, the launcher behaves as if no alarm program were in
  // the station's folder.
  explicit Rig(bool withProgram = true) {
    if (withProgram) launcher.installed = {kAlarmProgram};
  }
  ManualClock clock{kStart};
  RecordingLauncher launcher;
  testing::TempDir tmp;
  Files files{tmp.path()};
  testing::TestServices services{files, clock};
  ClassAlarm alarm{AlarmEnv{services.services, launcher}};

  // Update takes the centre first and the strike second, the reverse of this helper's parameter
  // order. The default centre is the alarm centre.
  void StrikeAt(double seconds, double lat, double lon = kCentreLon, double centreLat = kCentreLat,
                double centreLon = kCentreLon) {
    clock.SetNow(kStart + seconds / 86400.0);
    alarm.Update(centreLat, centreLon, lat, lon);
  }
  // The rate field of every start so far.
  std::vector<std::string> Rates() const {
    std::vector<std::string> out;
    for (const auto& c : launcher.calls) {
      // The rate is the text of the first argument up to its first semicolon, for example "18.0"
      // from "18.0;4.5;...".
      out.push_back(c.argv.at(1).substr(0, c.argv.at(1).find(';')));
      EXPECT_EQ(c.argv.at(0), kAlarmProgram);
      EXPECT_EQ(c.style, WindowStyle::Hidden);
    }
    return out;
  }
};

// Worked rates: strikes at 0, 5 and 10 s give 3 in 10 s, so 18 a minute, above the threshold of
// 10. With a strike every 5 s the fourth gives 4 in 15 s (16.0), the eighth 8 in 35 s (13.7), and
// from the tenth on the rate spans the last ten strikes, 45 s, so 13.3. Strikes at 0, 10, 20 and
// 30 s give 9 and then 8 a minute, so no start.
TEST(Alarm, GoesOffWhenCloseStrikesComeFasterThanTheThreshold) {
  struct Strike {
    double seconds, lat, lon;
  };
  // Strikes every 5 s on the centre's meridian, `km` north of it.
  const auto every5s = [](int n, double km) {
    std::vector<Strike> s;
    for (int k = 0; k < n; ++k) s.push_back({5.0 * k, North(km), kCentreLon});
    return s;
  };
  struct Case {
    const char* what;
    std::vector<Strike> strikes;
    double centreLat, centreLon;
    std::vector<std::string> rates;
  } cases[] = {
      {"the third close strike within 10 s beats 10 a minute",
       every5s(3, 5),
       kCentreLat,
       kCentreLon,
       {"18.0"}},
      {"two strikes are never enough", every5s(2, 5), kCentreLat, kCentreLon, {}},
      {"strikes at one instant: the rate equals the threshold",
       {{0, North(5), kCentreLon}, {0, North(5), kCentreLon}, {0, North(5), kCentreLon}},
       kCentreLat,
       kCentreLon,
       {}},
      {"a strike beyond the radius counts nothing",
       {{0, North(5), kCentreLon}, {5, North(5), kCentreLon}, {10, North(30), kCentreLon}},
       kCentreLat,
       kCentreLon,
       {}},
      {"just inside the radius counts", every5s(3, 24.9), kCentreLat, kCentreLon, {"18.0"}},
      {"just outside does not", every5s(3, 25.1), kCentreLat, kCentreLon, {}},
      {"a slow storm stays below the threshold",
       {{0, North(5), kCentreLon},
        {10, North(5), kCentreLon},
        {20, North(5), kCentreLon},
        {30, North(5), kCentreLon}},
       kCentreLat,
       kCentreLon,
       {}},
      {"once ten have counted the rate spans the last ten",
       every5s(12, 5),
       kCentreLat,
       kCentreLon,
       {"18.0", "16.0", "15.0", "14.4", "14.0", "13.7", "13.5", "13.3", "13.3", "13.3"}},
      {"a strike on the map plane (0, 0) counts near that point only",
       {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}},
       0.1,
       0.1,
       {"18.0"}},
      {"and not near the real centre",
       {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}},
       kCentreLat,
       kCentreLon,
       {}},
  };
  // A fresh Rig per case, so no strike or start carries over into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    for (const Strike& s : c.strikes) r.StrikeAt(s.seconds, s.lat, s.lon, c.centreLat, c.centreLon);
    EXPECT_EQ(r.Rates(), c.rates);
  }
}

TEST(Alarm, StartsTheProgramWithTheStrikeOnItsCommandLine) {
  Rig r;
  // The centre lies west of Greenwich; the strike comes in as 0..360.
  for (double s : {0.0, 5.0, 10.0}) r.StrikeAt(s, 50.04, 359.0, 50.0, -1.0);
  ASSERT_EQ(r.launcher.calls.size(), 1u);
  // The strike lies 0.04 degrees of latitude north of the centre, 4.5 km; the time is that of the
  // third strike, the one that set the alarm off.
  EXPECT_EQ(r.launcher.calls[0].text, "Alarm.exe 18.0;4.5;50.04000;-001.00000;2024/03/05 12:00:10");
}

// With no program the alarm still counts and marks itself started; only the launch is skipped, and
// no error reaches the caller.
TEST(Alarm, WithoutTheProgramStrikesStillCount) {
  Rig r(/*withProgram=*/false);
  for (double s : {0.0, 5.0, 10.0}) r.StrikeAt(s, North(5));
  EXPECT_TRUE(r.launcher.calls.empty());
  EXPECT_EQ(r.alarm.count, 3);
  EXPECT_TRUE(r.alarm.started);
}

TEST(Alarm, NewSettingsKeepTheCountedStrikes) {
  Rig r;
  EXPECT_EQ(r.alarm.threshold, 10);
  EXPECT_EQ(r.alarm.radius, 25);
  // Before any strike every slot of the time list holds the clock's start time.
  EXPECT_EQ(r.alarm.times[0], kStart);
  r.StrikeAt(0, North(40));
  EXPECT_EQ(r.alarm.count, 0) << "40 km is beyond the first radius";
  r.StrikeAt(5, North(5));
  r.StrikeAt(10, North(5));
  const auto times = r.alarm.times;
  // Init changes threshold and radius but keeps the count and the times of the strikes already
  // counted.
  r.alarm.Init(20, 50);
  EXPECT_EQ(r.alarm.threshold, 20);
  EXPECT_EQ(r.alarm.radius, 50);
  EXPECT_EQ(r.alarm.count, 2);
  EXPECT_EQ(r.alarm.times, times);
  r.StrikeAt(15, North(40));  // now inside: 3 in 10 s, 18 a minute, not above 20
  EXPECT_EQ(r.alarm.count, 3);
  EXPECT_TRUE(r.launcher.calls.empty());
  // The counted strikes are those at 5, 10, 15 and 16 s: 4 in 11 s, 4 / 11 * 60 = 21.8 a minute,
  // above the new threshold of 20.
  r.StrikeAt(16, North(40));  // 4 in 11 s: 21.8 a minute
  EXPECT_EQ(r.Rates(), std::vector<std::string>{"21.8"});
}

TEST(Alarm, ARunningAlarmProgramIsNotStartedAgain) {
  // A close storm of several strikes a second would otherwise start a new
  // program for every strike.
  Rig r;
  for (int k = 0; k < 3; ++k) r.StrikeAt(0.2 * k, North(5));
  ASSERT_EQ(r.launcher.calls.size(), 1u);
  // Marking the last start as running makes the launcher report it alive, so the alarm holds off
  // any new start.
  r.launcher.running = {r.alarm.lastRun};
  for (int k = 3; k < 20; ++k) r.StrikeAt(0.2 * k, North(5));
  EXPECT_EQ(r.launcher.calls.size(), 1u);
  r.launcher.running.clear();  // it has ended
  r.StrikeAt(4.0, North(5));
  EXPECT_EQ(r.launcher.calls.size(), 2u);
  // The second start took the launcher's second process number.
  EXPECT_EQ(r.alarm.lastRun, 2);
}

TEST(Alarm, AFailedStartReachesTheCaller) {
  Rig r;
  r.launcher.missing = {kAlarmProgram};
  r.StrikeAt(0, North(5));
  r.StrikeAt(5, North(5));
  // The launcher's failure is raised out of Update itself, on the strike that set the alarm off,
  // and no process number is kept.
  EXPECT_EQ(testing::ErrorOf([&] { r.StrikeAt(10, North(5)); }), kErrFileNotFound);
  EXPECT_EQ(r.alarm.lastRun, 0);
}

// ------------------------------------------------- with a real program --

TEST(Alarm, TheUsersProgramGetsTheStrikeAndRunsOneAtATime) {
  testing::TempDir tmp;
  const fs::path work = tmp / "work";
  const fs::path out = tmp / "out";
  fs::create_directories(work);
  fs::create_directories(out);
  // The alarm program: notes its folder and arguments and each run, then
  // stays while the hold file is there (30 s at most).
  const fs::path program = work / kAlarmProgram;
  {
    // The script writes its arguments to a temporary file and moves it into place, so the waiting
    // test never reads a half-written args.txt.
    std::ofstream f(program);
    f << "#!/bin/sh\n"
      << "out='" << out.string() << "'\n"
      << "pwd > \"$out/args.tmp\"\n"
      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out/args.tmp\"; done\n"
      << "mv \"$out/args.tmp\" \"$out/args.txt\"\n"
      << "echo run >> \"$out/runs.txt\"\n"
      << "i=0\n"
      << "while [ -e \"$out/hold\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n";
  }
  fs::permissions(program, fs::perms::owner_all);
  std::ofstream(out / "hold").put('x');

  ManualClock clock(kStart);
  // A launcher rooted in the station folder with a fixed search path.
  SystemLauncher launcher(work, "xdg-open", std::string("/usr/bin:/bin"));
  Files files(work);
  testing::TestServices services(files, clock);
  ClassAlarm alarm(AlarmEnv{services.services, launcher});
  const auto strike = [&](double seconds) {
    clock.SetNow(kStart + seconds / 86400.0);
    alarm.Update(50.0, -1.0, 50.04, 359.0);
  };

  for (double s : {0.0, 5.0, 10.0}) strike(s);
  ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(out / "args.txt"); }, 10000))
      << "the alarm program did not run";
  // The first line is the folder the program ran in, the station folder; the command line is split
  // at its blank, so date and time arrive as two arguments.
  EXPECT_EQ(testing::ReadLines(out / "args.txt"),
            (std::vector<std::string>{work.string(), "18.0;4.5;50.04000;-001.00000;2024/03/05",
                                      "12:00:10"}));
  const std::int64_t first = alarm.lastRun;
  ASSERT_GT(first, 0);
  EXPECT_TRUE(launcher.IsRunning(first));

  // This strike is above the threshold, yet the hold file keeps the first run alive, so no second
  // start happens.
  strike(15.0);  // faster than the threshold, but the program still runs
  EXPECT_EQ(alarm.lastRun, first);

  fs::remove(out / "hold");
  ASSERT_TRUE(testing::WaitUntil([&] { return !launcher.IsRunning(first); }, 10000))
      << "the alarm program did not end";
  strike(20.0);
  EXPECT_NE(alarm.lastRun, first);
  EXPECT_TRUE(
      testing::WaitUntil([&] { return testing::ReadLines(out / "runs.txt").size() == 2; }, 10000));
  EXPECT_TRUE(testing::WaitUntil([&] { return !launcher.IsRunning(alarm.lastRun); }, 10000));
}

// Each case places one file in the station folder and strikes three times within 10 s: the alarm
// must fire exactly when the launcher could run that file.
TEST(Alarm, TheProgramIsFoundUnderEveryNameTheLauncherRuns) {
  // The names a user may give the program in the station's folder: the
  // check that lets the alarm go off must find what the start would run.
  struct Case {
    const char* file;
    bool executable;
    bool fires;
  } cases[] = {
      {"Alarm.exe", true, true},  {"Alarm", true, true},     {"alarm", true, true},
      {"ALARM.EXE", true, true},  {"Alarm", false, false},   {"Alarm.sh", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempDir tmp;
    const fs::path work = tmp / "work";
    fs::create_directories(work);
    const fs::path ran = tmp / "ran.txt";
    const fs::path program = work / c.file;
    {
      std::ofstream f(program);
      f << "#!/bin/sh\n"
        << "echo \"$1\" > '" << ran.string() << ".tmp'\n"
        << "mv '" << ran.string() << ".tmp' '" << ran.string() << "'\n";
    }
    // A file without execute permission must not count as the program, even under a name that
    // would otherwise fire.
    fs::permissions(program, c.executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);

    ManualClock clock(kStart);
    // An empty search path: only the station's folder counts here.
    SystemLauncher launcher(work, "xdg-open", std::string());
    Files files(work);
    testing::TestServices services(files, clock);
    ClassAlarm alarm(AlarmEnv{services.services, launcher});
    for (double s : {0.0, 5.0, 10.0}) {
      clock.SetNow(kStart + s / 86400.0);
      // A name the check does not accept must make Update skip the start quietly, not fail inside
      // the launcher.
      EXPECT_NO_THROW(alarm.Update(kCentreLat, kCentreLon, North(5), kCentreLon));
    }
    if (c.fires) {
      ASSERT_GT(alarm.lastRun, 0);
      ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(ran); }, 10000)) << "the alarm program did not run";
      // The script notes only its first argument, the part of the line before the blank, so the
      // time is not in the file.
      EXPECT_EQ(testing::ReadLines(ran), (std::vector<std::string>{"18.0;5.0;50.04492;004.00000;2024/03/05"}));
      EXPECT_TRUE(testing::WaitUntil([&] { return !launcher.IsRunning(alarm.lastRun); }, 10000));
    } else {
      EXPECT_EQ(alarm.lastRun, 0);
      // A start that did not happen still leaves all three strikes counted.
      EXPECT_EQ(alarm.count, 3) << "the strikes still count";
    }
  }
}

}  // namespace
}  // namespace pv
