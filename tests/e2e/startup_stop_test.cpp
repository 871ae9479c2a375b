// The real program stopped while it starts: a signal that comes before it
// has taken SIGTERM and SIGINT over is answered once start-up is done, with
// the saves of a closed window and exit code 0, and the folder keeps its
// data; with a window and without. It is started as a service manager
// starts it, the two signals unblocked and ending a program that does not
// take them; the signals come while it opens its trace of received lines,
// a FIFO that holds it there until the test opens the other end.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/filebytes.h"
#include "support/keptdata.h"
#include "support/process.h"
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

// Whether a process has a handler of its own for a signal.
bool Catches(pid_t pid, int signal) {
  std::istringstream status(testing::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

class StopAtStartUp : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopAtStartUp, IsAnsweredOnceStartUpIsDoneAndKeepsTheData) {
  const StopCase& c = GetParam();
  testing::TempDir dir;
  testing::StationSetup setup{
      .bindAddress = c.bindAddress, .name = "Kept", .traceReceived = true, .withoutDisplay = c.withoutDisplay};
  testing::KeptData::AddTo(setup);
  testing::StationProcess station(dir.path(), setup);
  testing::KeptData::WriteFiles(station.work());
  const std::filesystem::path trace = station.work() / "received.txt";
  ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
  ASSERT_TRUE(station.Start());
  // Sanitizer builds start several times slower.
  ASSERT_TRUE(testing::WaitOpening(station.pid(), trace, std::chrono::seconds(60))) << station.Output();
  for (const int signal : c.sent) {
    ASSERT_FALSE(Catches(station.pid(), signal)) << "the signal must come before the station takes it over";
    ::kill(station.pid(), signal);
  }
  // Lets it go on; the end stays open until it has ended, so that nothing
  // it writes there can fail.
  const int reader = ::open(trace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(station.Wait(std::chrono::seconds(60)), std::optional<int>(0)) << station.Output();
  ::close(reader);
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
