// The window of a station asked to stop, by closing it or by SIGTERM, both
// while start-up lets events run (the splash's paint, before a file is
// read) and once it runs: the one stop of the station answers either, once
// start-up is done, with its saves, and the folder keeps its data; a later
// close or signal changes nothing.
#include <QApplication>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "app/frmpeltrovan.h"
#include "station/startup.h"
#include "station/stationrun.h"
#include "support/keptdata.h"
#include "support/qtenv.h"
#include "support/stationrig.h"
#include "support/tempdir.h"
#include "support/widgetapp.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterWidgetApp();

using testing::KeptData;
using testing::WaitUntil;

struct WindowStopCase {
  const char* name;
  bool atSplashPaint;  // else once start-up is done
  bool byClose;        // else by SIGTERM
};

void PrintTo(const WindowStopCase& c, std::ostream* os) { *os << c.name; }

class WindowStop : public ::testing::TestWithParam<WindowStopCase> {};

TEST_P(WindowStop, IsAnsweredOnceStartUpIsDoneAndKeepsTheData) {
  const WindowStopCase& c = GetParam();
  testing::TempDir dir;
  testing::StationSetup setup{.name = "Kept", .shutDownWhenDone = false};
  KeptData::AddTo(setup);
  testing::StationRig rig(dir.path(), setup);
  KeptData::WriteFiles(rig.work());
  // As the program does: the window before start-up, its close the stop's.
  FrmPeltrovan w(rig.station.window.form);
  StationRun run(rig.life);
  w.onClose = [&run] { run.Stop(); };
  const auto ask = [&] {
    if (c.byClose) {
      w.close();
    } else {
      EXPECT_EQ(std::raise(SIGTERM), 0);
    }
  };
  rig.onDoEvents = [&] {
    if (c.atSplashPaint) ask();
    QApplication::processEvents();
  };

  EXPECT_EQ(run.Start(), c.atSplashPaint);
  if (!c.atSplashPaint) {
    EXPECT_EQ(rig.ended, 0);
    w.show();
    ask();
    EXPECT_TRUE(WaitUntil([&] { return run.Stopped(); }, 5000));
  }
  EXPECT_EQ(rig.ended, 1);
  EXPECT_EQ(rig.terminator.ended, 0);
  KeptData::Expect(rig.work(), rig.ini());

  w.close();
  EXPECT_EQ(std::raise(SIGTERM), 0);
  QApplication::processEvents();
  EXPECT_EQ(rig.ended, 1);
}

INSTANTIATE_TEST_SUITE_P(Station, WindowStop,
                         ::testing::Values(WindowStopCase{"CloseAtTheSplashPaint", true, true},
                                           WindowStopCase{"SigtermAtTheSplashPaint", true, false},
                                           WindowStopCase{"CloseWhenRunning", false, true},
                                           WindowStopCase{"SigtermWhenRunning", false, false}),
                         [](const ::testing::TestParamInfo<WindowStopCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pv
