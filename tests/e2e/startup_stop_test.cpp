// The real program stopped while it starts: a signal that reaches it at its
// first event processing (the splash's paint, before a file is read) is
// answered once start-up is done, with the saves of a closed window and
// exit code 0, and the folder keeps its data; with a window and without.
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/keptdata.h"
#include "support/qtenv.h"
#include "support/stationproc.h"
#include "support/stationsetup.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

struct StopCase {
  const char* name;
  bool withoutDisplay;
  const char* bindAddress;  // of its own, in the program runs' block
  std::vector<int> sent;  // as it starts
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopAtStartUp : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopAtStartUp, IsAnsweredOnceStartUpIsDoneAndKeepsTheData) {
  const StopCase& c = GetParam();
  testing::TempDir dir;
  testing::StationSetup setup{.bindAddress = c.bindAddress,
                              .name = "Kept",
                              .withoutDisplay = c.withoutDisplay,
                              .signalsAtStart = c.sent};
  testing::KeptData::AddTo(setup);
  testing::StationProcess station(dir.path(), setup);
  testing::KeptData::WriteFiles(station.work());
  ASSERT_TRUE(station.Start());
  // Sanitizer builds start several times slower.
  EXPECT_EQ(station.Wait(std::chrono::seconds(60)), std::optional<int>(0)) << station.Output();
  // Start-up ran to its end before the station stopped.
  EXPECT_NE(station.Output().find("Peltrovan: station folder"), std::string::npos) << station.Output();
  testing::KeptData::Expect(station.work(), station.ini());
}

INSTANTIATE_TEST_SUITE_P(
    Program, StopAtStartUp,
    ::testing::Values(StopCase{"Window", false, "127.0.13.4", {SIGTERM}},
                      // Both signals come in the one burst: one stop.
                      StopCase{"NoWindow", true, "127.0.13.5", {SIGINT, SIGTERM}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pv
