// A station without a window stopped by SIGTERM or SIGINT wherever the
// signal finds it: while start-up lets events run (the splash's paint, before
// a file is read), in the recorder's wait after it, and again while the
// saves of the stop run. Every stop ends the station once, with its saves,
// and the folder keeps its data.
#include <QCoreApplication>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "station/startup.h"
#include "station/stationrun.h"
#include "support/keptdata.h"
#include "support/qtenv.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

using testing::KeptData;
using testing::WaitUntil;

enum class Stage {
  kSplashPaint,   // start-up's one pump of events, before the files are read
  kRecorderWait,  // the second after start-up that the recorder start blocks
};

struct StopCase {
  const char* name;
  Stage stage;
  int signal;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, EndsTheStationOnceWithItsDataAndASecondSignalChangesNothing) {
  const StopCase& c = GetParam();
  testing::TempDir dir;
  testing::StationSetup setup{.name = "Kept", .shutDownWhenDone = false};
  KeptData::AddTo(setup);
  testing::StationRig rig(dir.path(), setup);
  KeptData::WriteFiles(rig.work());
  StationRun run(rig.life);

  const auto send = [](int signal) { EXPECT_EQ(std::raise(signal), 0); };
  int secondSignals = 0;
  rig.onDoEvents = [&] {
    if (c.stage == Stage::kSplashPaint) send(c.signal);
    QCoreApplication::processEvents();
  };
  rig.onSleep = [&](int ms) {
    if (ms == 1000) {
      if (c.stage == Stage::kRecorderWait) send(c.signal);
      return;
    }
    // The pauses between the tables' saves: the stop is under way.
    if (secondSignals++ == 0) send(SIGTERM);
  };

  const bool stoppedAtStart = run.Start();
  EXPECT_EQ(stoppedAtStart, c.stage == Stage::kSplashPaint);
  if (!stoppedAtStart) {
    EXPECT_EQ(rig.ended, 0);
    rig.station.detection.Timer2.Fire();
    EXPECT_TRUE(WaitUntil([&] { return run.Stopped(); }, 5000));
  }
  // The second signal came while the saves ran; it, and one after them,
  // find the station stopped.
  EXPECT_EQ(secondSignals, 101);
  send(c.signal);
  QCoreApplication::processEvents();
  EXPECT_TRUE(run.Stopped());
  EXPECT_EQ(rig.ended, 1);
  EXPECT_EQ(rig.terminator.ended, 0);
  KeptData::Expect(rig.work(), rig.ini());
}

INSTANTIATE_TEST_SUITE_P(Station, StopTest,
                         ::testing::Values(StopCase{"SigtermAtTheSplashPaint", Stage::kSplashPaint, SIGTERM},
                                           StopCase{"SigintAtTheSplashPaint", Stage::kSplashPaint, SIGINT},
                                           StopCase{"SigtermInTheRecorderWait", Stage::kRecorderWait, SIGTERM}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pv
