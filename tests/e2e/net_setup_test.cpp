// The real program set up carelessly and met by careless or hostile peers,
// each station on a loopback address of its own in 127.0.12.0/24: a viewer
// that leaves unread data behind, peers that spell an ignored address
// another way, the README's settings, a bind address of another machine,
// two stations in one folder, a folder where nothing can be written.
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settingskeys.h"
#include "platform/settings.h"
#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/process.h"
#include "support/qtenv.h"
#include "support/rawclient.h"
#include "support/stationproc.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::RunFor;

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using testing::WaitUntil;

constexpr quint16 kStationPort = 4711;
constexpr quint16 kLinkPort = 4712;
// Sanitizer builds run several times slower; every wait allows for that.
constexpr int kStartMs = 30000;

// A plain TCP connection from a loopback address of the test's own.
struct Peer {
  Peer(const std::string& from, const std::string& to, quint16 port) {
    socket.bind(QHostAddress(QString::fromStdString(from)), 0);
    socket.connectToHost(QString::fromStdString(to), port);
  }
  bool Connected(int ms) {
    WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState; },
              ms);
    return socket.state() == QAbstractSocket::ConnectedState;
  }
  QTcpSocket socket;
};

// Connects again and again until the address listens on the port.
std::unique_ptr<Peer> ConnectWhenListening(const std::string& from, const std::string& to, quint16 port,
                                           int ms = kStartMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    auto peer = std::make_unique<Peer>(from, to, port);
    if (peer->Connected(3000)) return peer;
    RunFor(100);
  }
  return nullptr;
}

// Whether anything accepts a connection on the address and port now.
bool Answers(const std::string& from, const std::string& to, quint16 port) {
  Peer peer(from, to, port);
  return peer.Connected(3000);
}

bool OutputHas(const testing::StationProcess& station, const std::string& text, int ms = kStartMs) {
  return WaitUntil([&] { return station.Output().find(text) != std::string::npos; }, ms);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST(ProgramLink, ListensAgainAfterAViewerThatSentMoreThanWasReadAndLeft) {
  const std::string address = "127.0.12.50";
  testing::TempDir dir;
  testing::StationProcess station(dir.path(), {.bindAddress = address});
  ASSERT_TRUE(station.Start());
  auto viewer = ConnectWhenListening("127.0.12.51", address, kLinkPort);
  ASSERT_TRUE(viewer) << station.Output();
  // The station never reads what a viewer sends: more than its read buffer
  // stays unread when the viewer goes.
  const std::string junk((1 << 20) + (128 << 10), 'v');
  viewer->socket.write(junk.data(), static_cast<qint64>(junk.size()));
  ASSERT_TRUE(WaitUntil([&] { return viewer->socket.bytesToWrite() == 0; }, 10000));
  viewer->socket.disconnectFromHost();
  viewer.reset();

  // The port listens again within the supervision's seconds.
  auto next = ConnectWhenListening("127.0.12.52", address, kLinkPort, 10000);
  EXPECT_TRUE(next) << "the link port stays dead";
  EXPECT_EQ(station.Stop(), 0);
}

TEST(ProgramIgnoreList, NoSpellingOfAnIgnoredAddressMakesTheStationConnectToIt) {
  const std::string address = "127.0.12.10";
  // Where a ping of each spelling would arrive: the ignored station, the
  // address an octal "010" reaches, and a station nobody ignores.
  struct Target {
    explicit Target(const char* a) : address(a) {}
    const char* address;
    QTcpServer server;
    int connections = 0;
  };
  Target ignored("127.0.12.3"), octal("127.0.12.8"), plain("127.0.12.4");
  for (Target* t : {&ignored, &octal, &plain}) {
    ASSERT_TRUE(t->server.listen(QHostAddress(t->address), kStationPort)) << t->address;
    QObject::connect(&t->server, &QTcpServer::newConnection, &t->server, [t] {
      while (QTcpSocket* s = t->server.nextPendingConnection()) {
        ++t->connections;
        s->close();
        s->deleteLater();
      }
    });
  }
  testing::TempDir dir;
  testing::StationProcess station(dir.path(), {.bindAddress = address});
  testing::WriteFile(station.work() / "IgnoreList.txt", "127.0.12.3\r\n");
  ASSERT_TRUE(station.Start());
  auto peer = ConnectWhenListening("127.0.12.20", address, kStationPort);
  ASSERT_TRUE(peer) << station.Output();

  // Records about other stations, one a block, further apart than the
  // station's one requested ping a second.
  for (const char* named : {"127.0.12.03", "127.000.012.003", "127.0.12.010", "127.0.12.4"}) {
    const std::string record = std::string("2026/12/13 11:55:01,") + named + ",50.0,4.0,Ghost,x,x\r";
    peer->socket.write(record.data(), static_cast<qint64>(record.size()));
    RunFor(1300);
  }
  EXPECT_TRUE(WaitUntil([&] { return plain.connections > 0; }, 5000)) << "the plain address is pinged";
  EXPECT_EQ(ignored.connections, 0);
  EXPECT_EQ(octal.connections, 0);
  EXPECT_EQ(station.Stop(), 0);
}

TEST(ProgramSettings, TheReadmesNetworkSectionBindsTheStationWhichSaysWhereItRunsAndKeepsTheFile) {
  const std::string address = "127.0.12.60";
  testing::TempDir dir;
  // No bind address stored: the file as a user writes it from the README.
  testing::StationProcess station(dir.path(), {.bindAddress = ""});
  const std::string written = testing::ReadFile(station.ini());
  testing::WriteFile(station.ini(), "; set up by hand\n[Network]\nBindAddress = " + address + "\n" + written);
  ASSERT_TRUE(station.Start());

  ASSERT_TRUE(ConnectWhenListening("127.0.12.61", address, kStationPort)) << station.Output();
  EXPECT_FALSE(Answers("127.0.12.61", "127.0.12.62", kStationPort)) << "bound to every address";
  const std::string folder = fs::canonical(station.work()).string();
  ASSERT_TRUE(OutputHas(station, "Peltrovan: station folder " + folder + ", listening on " + address +
                                     " (ports 4711 and 4712), logs in " + folder + "/log\n"))
      << station.Output();
  EXPECT_EQ(Count(station.Output(), "Peltrovan: station folder"), 1u);

  EXPECT_EQ(station.Stop(), 0);
  const std::string after = testing::ReadFile(station.ini());
  EXPECT_TRUE(after.starts_with("; set up by hand\n[Network]\nBindAddress = " + address + "\n")) << after;
}

TEST(ProgramSettings, ABindAddressThatIsNotThisMachinesKeepsTheNetworkOffAndSaysSo) {
  // "192.0.2.1" is reserved for documentation: no machine has it.
  for (const std::string bad : {"banana", "192.0.2.1"}) {
    SCOPED_TRACE(bad);
    testing::TempDir dir;
    testing::StationProcess station(dir.path(), {.bindAddress = bad});
    ASSERT_TRUE(station.Start());
    ASSERT_TRUE(OutputHas(station, "network not started (bind address \"" + bad + "\" refused)"))
        << station.Output();
    const std::string out = station.Output();
    EXPECT_NE(out.find("Peltrovan: Bind address \"" + bad + "\" (BindAddress in [Peltrovan/Network] of "),
              std::string::npos)
        << out;
    const std::string errorLog = testing::ReadFile(station.work() / "log" / "PV V8.5.31 log.txt");
    EXPECT_NE(errorLog.find("Error #  10049 Bind address \"" + bad + "\""), std::string::npos) << errorLog;
    // Nothing listens anywhere: the station did not widen to every address.
    RunFor(1500);
    EXPECT_TRUE(station.Running());
    EXPECT_FALSE(Answers("127.0.12.71", "127.0.12.70", kStationPort));
    EXPECT_EQ(station.Stop(), 0);
  }
}

TEST(ProgramServer, SilentConnectionsCannotKeepARealPeerOut) {
  const std::string address = "127.0.12.40";
  testing::TempDir dir;
  testing::StationProcess station(dir.path(),
                                  {.bindAddress = address, .settings = {{"Network", "SilentPeerSeconds", "1"}}});
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(ConnectWhenListening("127.0.12.41", address, kStationPort)) << station.Output();
  // Nineteen connections that neither send nor read take every served
  // socket (the probe above has gone, or is among those to be freed).
  std::vector<std::unique_ptr<Peer>> silent;
  for (int i = 0; i < 19; ++i) {
    silent.push_back(std::make_unique<Peer>("127.0.12.41", address, kStationPort));
    ASSERT_TRUE(silent.back()->Connected(3000)) << i;
  }
  // A real peer gets in within a few seconds, and is kept once it has said
  // hello.
  std::unique_ptr<testing::RawClient> real;
  const bool greeted = WaitUntil(
      [&] {
        if (real && real->greeted()) return true;
        if (!real || real->ended()) real = std::make_unique<testing::RawClient>("127.0.12.42", address);
        return false;
      },
      8000);
  ASSERT_TRUE(greeted) << "the real peer was kept out";
  ASSERT_TRUE(real->Send("2026/12/13 11:53:41,0.0.0.0,52.00000,006.00000,Real One,x,#O\r"));
  RunFor(2500);
  EXPECT_FALSE(real->ended()) << "a peer that said hello was let go";
  EXPECT_EQ(station.Stop(), 0);
}

TEST(ProgramServer, APeerThatDoesNotReadIsLetGoAndTheReaderGoesOnGettingLines) {
  const std::string address = "127.0.12.46";
  testing::TempDir dir;
  // A busy storm, and a limit on unread data far below the default.
  testing::StationProcess station(dir.path(), {.bindAddress = address,
                                               .recorderConf = "source = storm\nrate = 50\nnoise = 20\nseed = 12\n",
                                               .settings = {{"Network", "UnsentLimitKiB", "1"}}});
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(ConnectWhenListening("127.0.12.47", address, kStationPort)) << station.Output();
  testing::RawClient reader("127.0.12.47", address);
  ASSERT_TRUE(reader.WaitGreeting(5000));
  ASSERT_TRUE(reader.Send("2026/12/13 11:53:41,0.0.0.0,52.00000,006.00000,Reader,x,#O\r"));
  testing::NonReader deaf("127.0.12.48", address);
  ASSERT_TRUE(deaf.connected());
  // The deaf peer's buffers fill at the storm's pace: wait while the
  // station still sends lines.
  EXPECT_TRUE(testing::WaitWhileProgressing(
      [&] { return testing::EventLogs(station.work()).find(").NotReading:127.0.12.48") != std::string::npos; },
      [&] { return reader.Lines().size(); }, kStartMs, 10000, 120000))
      << reader.Lines().size() << " lines reached the reader";
  const std::size_t before = reader.Lines().size();
  EXPECT_TRUE(WaitUntil([&] { return reader.Lines().size() > before; }, 10000)) << "the reader got no more lines";
  EXPECT_FALSE(reader.ended());
  EXPECT_EQ(station.Stop(), 0);
}

TEST(ProgramServer, AHelloFloodWithAlternatingNamesWritesTheListOnceASecond) {
  const std::string address = "127.0.12.44";
  testing::TempDir dir;
  testing::StationProcess station(dir.path(), {.bindAddress = address, .settings = {{"setting", "StationListUpdate", "1"}}});
  ASSERT_TRUE(station.Start());
  auto peer = ConnectWhenListening("127.0.12.45", address, kStationPort);
  ASSERT_TRUE(peer) << station.Output();
  // Every save of the list renames its side file over it.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ::inotify_add_watch(watch, station.work().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  int listWrites = 0;
  const auto writes = [&] {
    alignas(inotify_event) char buf[64 * 1024];
    for (ssize_t got; (got = ::read(watch, buf, sizeof buf)) > 0;)
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && std::string(e->name) == "StationList.dat") ++listWrites;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    return listWrites;
  };
  const auto start = std::chrono::steady_clock::now();
  int hellos = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    const std::string hello = std::string("2026/12/13 11:53:41,0.0.0.0,52.00000,006.00000,") +
                              (hellos % 2 ? "Flood One" : "Flood Two") + ",x,#O\r";
    ++hellos;
    // One block each: the station reads one line a block.
    peer->socket.write(hello.data(), static_cast<qint64>(hello.size()));
    peer->socket.flush();
    RunFor(4);
  }
  // The station takes the first line of each block it reads, so a loaded
  // machine that reads the flood in larger blocks skips hellos, the last
  // one among them. A last name, sent again until a block starts with it,
  // must reach the list.
  const std::string last = "Flood Last";
  const std::string lastHello = "2026/12/13 11:53:41,0.0.0.0,52.00000,006.00000," + last + ",x,#O\r";
  const fs::path listFile = station.work() / "StationList.dat";
  QElapsedTimer sinceSent;
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (!sinceSent.isValid() || sinceSent.elapsed() >= 200) {
          peer->socket.write(lastHello.data(), static_cast<qint64>(lastHello.size()));
          peer->socket.flush();
          sinceSent.start();
        }
        return testing::ReadFile(listFile).find(last) != std::string::npos;
      },
      20000))
      << "the last name is kept";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  const int n = writes();
  EXPECT_GE(n, 1) << "the changes were not written";
  // Once a second, and one more for a flood that straddles a second.
  EXPECT_LE(n, static_cast<int>(seconds.count()) + 2)
      << "list writes for " << hellos << " hellos in " << seconds.count() << " s";
  ::close(watch);
  EXPECT_EQ(station.Stop(), 0);
  EXPECT_NE(testing::ReadFile(listFile).find(last), std::string::npos) << "the last name stays after the stop";
  const std::string log = testing::EventLogs(station.work());
  // At most 30 lines of a kind a minute (the flood may straddle two).
  EXPECT_LE(Count(log, "StationListUpdateRemote: "), 60u) << "the event log takes every change";
}

TEST(ProgramFolder, OneStationAFolderAndOneRecorderAfterAKill) {
  const std::string address = "127.0.12.30";
  testing::TempDir dir;
  testing::StationProcess station(dir.path(), {.bindAddress = address});
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(ConnectWhenListening("127.0.12.31", address, kStationPort)) << station.Output();
  ASSERT_TRUE(WaitUntil([&] { return testing::ProcessesIn(station.work(), RECORDER_BIN).size() == 1; }, kStartMs));
  // The station's first second notes the day in its settings, just after it
  // starts to listen; from then on a station without peers leaves the file
  // alone, so a change after this moment is the second start's.
  ASSERT_TRUE(WaitUntil([&] { return testing::ReadFile(station.ini()).find("strPrevDate=") != std::string::npos; },
                        kStartMs))
      << testing::ReadFile(station.ini());
  const auto iniBefore = fs::last_write_time(station.ini());

  // A second start in the same folder.
  testing::TempDir runtime;
  fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
  const pid_t second = testing::Spawn(
      {PELTROVAN_BIN}, station.work(),
      testing::EnvironmentWith({{"HOME", station.home().string()},
                                {"XDG_CONFIG_HOME", std::nullopt},
                                {"QT_QPA_PLATFORM", "offscreen"},
                                {"XDG_RUNTIME_DIR", runtime.path().string()}}),
      dir.path() / "second.txt");
  EXPECT_EQ(testing::WaitExit(second, std::chrono::seconds(20)), std::optional<int>(1));
  EXPECT_NE(testing::ReadFile(dir.path() / "second.txt").find("another station is already running in"),
            std::string::npos)
      << testing::ReadFile(dir.path() / "second.txt");
  EXPECT_TRUE(station.Running());
  EXPECT_EQ(testing::ProcessesIn(station.work(), RECORDER_BIN).size(), 1u);
  EXPECT_EQ(fs::last_write_time(station.ini()), iniBefore);

  // Killed, the station leaves its recorder running; started again, it
  // runs (the lock went with the process) beside that one recorder only.
  const pid_t oldRecorder = testing::ProcessesIn(station.work(), RECORDER_BIN).at(0);
  ASSERT_EQ(::kill(station.pid(), SIGKILL), 0);
  ASSERT_EQ(::waitpid(station.pid(), nullptr, 0), station.pid());
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(OutputHas(station, "another recorder is already writing")) << station.Output();
  // The refused one still has to end (a sanitizer build checks for leaks first).
  EXPECT_TRUE(WaitUntil(
      [&] { return testing::ProcessesIn(station.work(), RECORDER_BIN) == std::vector<pid_t>{oldRecorder}; }, 20000))
      << testing::ProcessesIn(station.work(), RECORDER_BIN).size() << " recorders";
  EXPECT_TRUE(station.Running());
  EXPECT_EQ(station.Stop(), 0);
}

TEST(ProgramFolder, AFolderWhereNothingCanBeWrittenIsSaidOnce) {
  testing::TempDir dir;
  testing::StationSetup setup{.bindAddress = "127.0.12.80"};
  // Root writes anywhere: it runs the station without that privilege.
  if (::geteuid() == 0) setup.launcher = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"};
  testing::StationProcess station(dir.path(), setup);
  fs::permissions(station.work(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(OutputHas(station, "Peltrovan: station folder")) << station.Output();
  RunFor(1500);
  const std::string out = station.Output();
  EXPECT_EQ(Count(out, "Peltrovan: nothing can be written in the station folder"), 1u) << out;
  EXPECT_NE(out.find("(Permission denied)"), std::string::npos) << out;
  EXPECT_TRUE(station.Running()) << "it runs on";
  EXPECT_EQ(station.Stop(), 0);
  fs::permissions(station.work(), fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace
}  // namespace pv
