// A user's edit of "StationList.dat" on a running station whose peer sends
// detections, so that the station updates and writes its list while the
// user edits it: whatever the user wrote ends up in the list or, when it
// did not read whole, in a ".damaged-" copy beside it; it is never written
// over unseen. The station and its peer (a raw Qt socket) live in this
// process; the test runs the station's seconds itself.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errorlog.h"
#include "core/version.h"
#include "location/mapper.h"
#include "location/stationlist.h"
#include "network/protocol.h"
#include "station/station.h"
#include "support/filebytes.h"
#include "support/peerlines.h"
#include "support/qtenv.h"
#include "support/split.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using testing::Count;
using testing::Det;
using testing::ReadFile;
using testing::StationListFile;
using testing::StationListLine;
using testing::WaitUntil;
using testing::WriteFile;

constexpr char kHome[] = "127.0.0.70";
constexpr char kAlpha[] = "127.0.0.71";
constexpr int kWaitMs = 5000;

// Alpha, whose peer talks to the station, in slot 1; Bravo in slot 2.
std::string ListAsFound() {
  return StationListFile({StationListLine(1, "Alpha", kAlpha, 51.0, 4.5),
                          StationListLine(2, "Bravo", "127.2.0.22", 50.0, 5.5)});
}

// The user's well-formed edit: a third station, Charlie.
std::string ListWithCharlie() {
  return StationListFile({StationListLine(1, "Alpha", kAlpha, 51.0, 4.5),
                          StationListLine(2, "Bravo", "127.2.0.22", 50.0, 5.5),
                          StationListLine(3, "Charlie", "127.2.0.23", 52.5, 6.25)});
}

// The user's edit with a typo that leaves Bravo's line short of columns
// (a ";" typed as ":" joins two columns and the last five are cut).
std::string ListWithATypo() {
  return StationListFile({StationListLine(1, "Alpha", kAlpha, 51.0, 4.5),
                          "Station 02; 005.50000; 50.00000; MAP_2000.BMP; pSD2.dat; 127.2.0.22: Bravo Nord",
                          StationListLine(3, "Charlie", "127.2.0.23", 52.5, 6.25)});
}

std::vector<fs::path> KeptCopies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("StationList.dat.damaged-")) out.push_back(e.path());
  return out;
}

// A started station at kHome whose first client socket listens to Alpha
// (the shown slot), connected to a raw peer on Alpha's address. The timers
// are stopped: Second() runs the heartbeat's second and moves the clock.
class ListEditedWhileRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.listen(QHostAddress(QString(kAlpha)), kStationPort)) << "port 4711 on " << kAlpha;
    rig_ = std::make_unique<testing::StationRig>(
        dir_.path(), testing::StationSetup{.bindAddress = kHome,
                                           .name = "Home Station",
                                           .latitude = 50.93272,
                                           .longitude = 4.43579,
                                           .stationList = ListAsFound(),
                                           .settings = {{"ClientSocket", "Tag 0", "1"},
                                                        {"ClientSocket", "Tag 1", ""},
                                                        {"Setting", "MapperIndex", "1"}}});
    rig_->clock.SetNow(MakeDate(2026, 12, 13, 11, 53, 41));
    rig_->Start();
    Station& s = rig_->station;
    for (Timer* t : {&s.detection.Timer1, &s.detection.Timer2, &s.heartbeat.Timer3, &s.detection.TimerDelay})
      t->SetEnabled(false);
    s.road.onRemoteDetection = [this](int16_t, const ReceivedDetection&, const std::string&) { ++received_; };
    // The supervision connects the socket that listens to Alpha.
    Second();
    ASSERT_TRUE(WaitUntil([&] { return peer_.hasPendingConnections(); }, kWaitMs));
    conn_ = peer_.nextPendingConnection();
    ASSERT_TRUE(WaitUntil([&] { return s.net.sckClient[0]->State() == kSckConnected; }, kWaitMs));
    ASSERT_TRUE(ReadFile(List()) == ListAsFound()) << "nothing written yet";
  }
  void TearDown() override { rig_.reset(); }

  fs::path List() const { return rig_->work() / "StationList.dat"; }
  ClassMapper& slot(int i) { return *rig_->station.location.Mappers[static_cast<std::size_t>(i)]; }

  // One second of the heartbeat.
  void Second() {
    rig_->Advance(1000);
    rig_->station.heartbeat.Timer3_Timer();
    ++seconds_;
  }
  // Seconds up to and including the next one that does the minute's work.
  void UntilTheMinute() {
    do Second();
    while (seconds_ % 60 != 0);
  }
  // Alpha sends a detection from a new position, which the station takes
  // into its slot 1 and so asks for the list to be written.
  void AlphaMoves() {
    ++moves_;
    char latitude[16];
    std::snprintf(latitude, sizeof latitude, "%.5f", 51.0 + 0.001 * moves_);
    const std::string line = Det(1000 + moves_, "030.00", latitude) + "\r";
    const int before = received_;
    conn_->write(line.data(), static_cast<qint64>(line.size()));
    conn_->flush();
    ASSERT_TRUE(WaitUntil([&] { return received_ > before; }, kWaitMs));
    ASSERT_DOUBLE_EQ(slot(1).Latitude, 51.0 + 0.001 * moves_);
  }
  std::string ErrorLog() const { return ReadFile(rig_->files.Resolve(ErrorLogName(kProgramVersion))); }

  testing::TempDir dir_;
  QTcpServer peer_;
  std::unique_ptr<testing::StationRig> rig_;
  QTcpSocket* conn_ = nullptr;
  int received_ = 0;
  int moves_ = 0;
  int seconds_ = 0;
};

// The edit lands between two of the station's saves, well before the
// minute's check would have read it: the save reads it first.
TEST_F(ListEditedWhileRunning, AWellFormedEditIsReadBeforeTheNextSaveAndStays) {
  AlphaMoves();
  Second();
  ASSERT_FALSE(ReadFile(List()) == ListAsFound()) << "the station writes its list when its peer moves";

  WriteFile(List(), ListWithCharlie());  // in place, as many editors save
  AlphaMoves();
  Second();
  EXPECT_EQ(slot(3).sRemoteName, "Charlie");
  EXPECT_NE(ReadFile(List()).find("Charlie"), std::string::npos) << "written over before the minute's check";

  // The peer's later moves go into the list the user made.
  AlphaMoves();
  Second();
  UntilTheMinute();
  EXPECT_EQ(slot(3).sRemoteName, "Charlie");
  EXPECT_DOUBLE_EQ(slot(1).Latitude, 51.0 + 0.001 * moves_);
  rig_->Stop();
  const std::string list = ReadFile(List());
  EXPECT_NE(list.find("Charlie"), std::string::npos) << "the edit is gone";
  EXPECT_NE(list.find("127.2.0.23"), std::string::npos) << "the edit is gone";
  EXPECT_TRUE(KeptCopies(rig_->work()).empty());
  EXPECT_EQ(rig_->terminal.str(), "");
}

// The edit lands while the station writes its list, after its check: the
// station's file does not replace it, and it is read in the next turn.
TEST_F(ListEditedWhileRunning, AnEditThatLandsWhileTheListIsWrittenIsNotWrittenOver) {
  bool armed = true;
  rig_->files.SetWriteFault([&](WriteStep step) {
    if (armed && step == WriteStep::kRename) {
      armed = false;
      WriteFile(List(), ListWithCharlie());
    }
    return 0;
  });
  AlphaMoves();
  Second();
  rig_->files.SetWriteFault({});
  ASSERT_FALSE(armed) << "the list was written";
  EXPECT_NE(ReadFile(List()).find("Charlie"), std::string::npos) << "written over";
  EXPECT_EQ(slot(3).sRemoteName, "Charlie");
  rig_->Stop();
  EXPECT_NE(ReadFile(List()).find("Charlie"), std::string::npos);
}

// A typo that leaves a line short of columns, found by the read before a
// save or by the minute's check: the file as the user left it is kept
// aside and said once, as at start-up, and the station goes on.
struct GarbledCase {
  const char* what;
  bool peerMoves;  // a save is due: it reads the file first
};

void PrintTo(const GarbledCase& c, std::ostream* os) { *os << c.what; }

class GarbledEdit : public ListEditedWhileRunning, public ::testing::WithParamInterface<GarbledCase> {};

TEST_P(GarbledEdit, IsKeptAsideAndSaidOnce) {
  WriteFile(List(), ListWithATypo());
  if (GetParam().peerMoves) {
    AlphaMoves();
    Second();
  } else {
    UntilTheMinute();
  }
  const std::vector<fs::path> copies = KeptCopies(rig_->work());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(ReadFile(copies[0]) == ListWithATypo()) << "kept as the user left it";
  const std::string said = rig_->terminal.str();
  EXPECT_EQ(Count(said, "\n"), 1) << said;
  EXPECT_NE(said.find("StationList.dat does not read to its end (line 2 does not read): kept as it was found in " +
                      copies[0].filename().string()),
            std::string::npos)
      << said;
  EXPECT_EQ(Count(ErrorLog(), "ClassMapper.StationListGet Damaged File"), 1) << ErrorLog();
  EXPECT_EQ(slot(3).sRemoteName, "Charlie") << "what read is taken";

  // The station writes its list again, over the file whose copy is kept,
  // and says nothing more.
  for (int i = 0; i < 3; ++i) {
    AlphaMoves();
    for (int k = 0; k < 3; ++k) Second();
  }
  UntilTheMinute();
  rig_->Stop();
  EXPECT_FALSE(ReadFile(List()) == ListWithATypo());
  EXPECT_EQ(KeptCopies(rig_->work()), copies);
  EXPECT_EQ(Count(rig_->terminal.str(), "\n"), 1) << rig_->terminal.str();
}

INSTANTIATE_TEST_SUITE_P(ListEditedWhileRunning, GarbledEdit,
                         ::testing::Values(GarbledCase{"ReadBeforeASave", true},
                                           GarbledCase{"ReadByTheMinutesCheck", false}),
                         [](const ::testing::TestParamInfo<GarbledCase>& info) { return info.param.what; });

// An editor that writes the file in place in two steps, the station
// catching it between them: the half it read is kept aside, and the
// station leaves the file to the editor, whose second step then lands in
// the list and not in a file the station put out of the way.
TEST_F(ListEditedWhileRunning, AnEditorWritingInPlaceInTwoStepsLosesNothing) {
  const std::string edit = ListWithCharlie();
  const std::size_t cut = edit.find("Charlie");
  const int fd = ::open(List().c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, edit.data(), cut), static_cast<ssize_t>(cut));
  AlphaMoves();
  for (int i = 0; i < 3; ++i) Second();
  const std::vector<fs::path> copies = KeptCopies(rig_->work());
  EXPECT_EQ(copies.size(), 1u) << "the half was read";
  for (const fs::path& copy : copies)
    EXPECT_TRUE(ReadFile(copy) == edit.substr(0, cut)) << "kept as the editor's first step left it";
  EXPECT_NE(rig_->terminal.str().find("(it ends inside line 3)"), std::string::npos) << rig_->terminal.str();

  ASSERT_EQ(::write(fd, edit.data() + cut, edit.size() - cut), static_cast<ssize_t>(edit.size() - cut));
  ASSERT_EQ(::close(fd), 0);
  AlphaMoves();
  for (int i = 0; i < 3; ++i) Second();
  EXPECT_EQ(slot(3).sRemoteName, "Charlie");
  rig_->Stop();
  const std::string list = ReadFile(List());
  EXPECT_NE(list.find("Charlie"), std::string::npos) << "the editor's second step is gone";
  EXPECT_EQ(KeptCopies(rig_->work()), copies);
}

}  // namespace
}  // namespace pv
