// The program's command line as a user meets it: --help, --version and a bad
// option answer at once, touch no file in the folder or the home, and take
// no lock (they answer while another station holds the folder).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/version.h"
#include "support/filebytes.h"
#include "support/process.h"
#include "support/split.h"
#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

struct Answer {
  std::optional<int> code;
  std::string out, err;
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_ / "station";
    home_ = dir_ / "home";
    fs::create_directories(work_);
    fs::create_directories(home_);
  }

  Answer Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PELTROVAN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // No display either: an answer must not depend on one.
    const pid_t pid = testing::Spawn(argv, work_,
                                     testing::EnvironmentWith({{"HOME", home_.string()},
                                                               {"XDG_CONFIG_HOME", std::nullopt},
                                                               {"DISPLAY", std::nullopt},
                                                               {"WAYLAND_DISPLAY", std::nullopt},
                                                               {"QT_QPA_PLATFORM", std::nullopt}}),
                                     dir_ / "out.txt", dir_ / "err.txt");
    Answer a;
    if (pid <= 0) return a;
    a.code = testing::WaitExit(pid, std::chrono::seconds(20));
    a.out = testing::ReadFile(dir_ / "out.txt");
    a.err = testing::ReadFile(dir_ / "err.txt");
    return a;
  }

  // Every entry under the folder and the home.
  std::vector<std::string> Touched() const {
    std::vector<std::string> all;
    for (const fs::path& root : {work_, home_}) {
      for (const auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path().string());
    }
    return all;
  }

  testing::TempDir dir_;
  fs::path work_, home_;
};

TEST_F(CommandLineTest, HelpDescribesTheOptionsFilesAndExitCodesAndTouchesNothing) {
  for (const char* option : {"--help", "-h"}) {
    const Answer a = Run({option});
    ASSERT_TRUE(a.code.has_value()) << option;
    EXPECT_EQ(*a.code, 0) << option;
    EXPECT_EQ(a.err, "") << option;
    // The settings file of this user's home, where the store really keeps it.
    const std::string ini = (home_ / ".config" / "Peltrovan" / "Peltrovan.ini").string();
    for (const std::string& part :
         {std::string("Usage: peltrovan"), std::string("--no-window"), std::string("--version"),
          std::string("current folder"), ini, std::string("log/"), std::string("Exit codes"),
          std::string("  1  another station"), std::string("  2  a bad option"), std::string("Ignore")}) {
      EXPECT_NE(a.out.find(part), std::string::npos) << option << " lacks \"" << part << "\":\n" << a.out;
    }
  }
  EXPECT_TRUE(Touched().empty());
}

TEST_F(CommandLineTest, VersionIsOneLineWithTheProgramsVersion) {
  const Answer a = Run({"--version"});
  ASSERT_TRUE(a.code.has_value());
  EXPECT_EQ(*a.code, 0);
  EXPECT_EQ(a.out, "Peltrovan " + std::to_string(kProgramVersion.major) + "." +
                       std::to_string(kProgramVersion.minor) + "." + std::to_string(kProgramVersion.revision) +
                       "\n");
  EXPECT_EQ(a.err, "");
  EXPECT_TRUE(Touched().empty());
}

TEST_F(CommandLineTest, ABadOptionOrArgumentIsNamedOnOneLineAndEndsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"here"}, "here"},
      {{"--no-window", "-x"}, "-x"},
      {{"--help=yes"}, "--help=yes"},
      // Qt's own options are not the station's.
      {{"-platform", "xcb"}, "-platform"},
      // A control character is not written to the terminal.
      {{"--a\x1b[2Jb"}, "--a?[2Jb"},
  };
  for (const Case& c : cases) {
    const Answer a = Run(c.args);
    ASSERT_TRUE(a.code.has_value()) << c.named;
    EXPECT_EQ(*a.code, 2) << c.named << a.err;
    EXPECT_EQ(a.out, "") << c.named;
    ASSERT_FALSE(a.err.empty()) << c.named;
    EXPECT_EQ(a.err.find('\n'), a.err.size() - 1) << "not one line: " << a.err;
    EXPECT_NE(a.err.find("\"" + c.named + "\""), std::string::npos) << a.err;
    EXPECT_NE(a.err.find("--help"), std::string::npos) << a.err;
    EXPECT_EQ(a.err.find('\x1b'), std::string::npos) << c.named;
  }
  EXPECT_TRUE(Touched().empty());
}

TEST_F(CommandLineTest, HelpAndVersionAnswerWhileAnotherStationHoldsTheFolder) {
  const fs::path lock = work_ / ".peltrovan.lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  for (const char* option : {"--help", "--version"}) {
    const Answer a = Run({option});
    EXPECT_EQ(a.code, std::optional<int>(0)) << option << a.err;
    EXPECT_FALSE(a.out.empty()) << option;
    EXPECT_EQ(a.err, "") << option;
  }
  // And a run says the folder is taken, with its own exit code.
  const Answer run = Run({});
  EXPECT_EQ(run.code, std::optional<int>(1)) << run.err;
  EXPECT_NE(run.err.find("another station"), std::string::npos) << run.err;
  ::close(fd);
  EXPECT_EQ(Touched(), std::vector<std::string>{lock.string()});
}

// ---- the unit that runs a station unattended ----------------------------------------

// The value of each "Key=" line of a unit file's section.
std::map<std::string, std::string> UnitSection(const std::string& text, const std::string& section) {
  std::map<std::string, std::string> keys;
  std::string current;
  for (std::string_view line : testing::Split(text, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      current = std::string(line);
      continue;
    }
    const auto eq = line.find('=');
    if (current == "[" + section + "]" && eq != std::string_view::npos)
      keys[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return keys;
}

const fs::path kUnit = fs::path(PELTROVAN_SOURCE_DIR) / "systemd" / "peltrovan@.service";

TEST_F(CommandLineTest, TheUnitRunsTheProgramWithoutAWindowRestartsItOnErrorsAndStopsItWithSigterm) {
  const std::string unit = testing::ReadFile(kUnit);
  ASSERT_FALSE(unit.empty()) << kUnit;
  auto service = UnitSection(unit, "Service");
  EXPECT_EQ(service["WorkingDirectory"], "%h/%I");
  EXPECT_EQ(service["Restart"], "on-failure");
  EXPECT_EQ(service["KillSignal"], "SIGTERM");
  // Neither a taken folder nor a bad option gets better by starting again.
  EXPECT_EQ(service["RestartPreventExitStatus"], "1 2");
  EXPECT_FALSE(UnitSection(unit, "Install")["WantedBy"].empty());

  // ExecStart names this program, with options it takes.
  std::vector<std::string> words;
  for (std::string_view w : testing::Split(service["ExecStart"], ' '))
    if (!w.empty()) words.emplace_back(w);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(fs::path(words[0]).filename(), "peltrovan");
  const std::vector<std::string> options(words.begin() + 1, words.end());
  EXPECT_NE(std::find(options.begin(), options.end(), "--no-window"), options.end());
  std::vector<std::string> withVersion = options;
  withVersion.push_back("--version");
  const Answer a = Run(withVersion);
  EXPECT_EQ(a.code, std::optional<int>(0)) << a.err;
  EXPECT_EQ(a.err, "");
}

TEST_F(CommandLineTest, TheUnitPassesTheServiceManagersOwnCheck) {
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
  // The check wants the program where ExecStart names it, in the home of
  // the user whose manager runs the unit, and an instance of the template.
  const fs::path units = dir_ / "units", runtime = dir_ / "runtime";
  fs::create_directories(home_ / ".local" / "bin");
  fs::create_directories(home_ / "station");
  fs::create_directories(units);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_symlink(PELTROVAN_BIN, home_ / ".local" / "bin" / "peltrovan");
  fs::copy_file(kUnit, units / "peltrovan@station.service");
  const pid_t pid = testing::Spawn(
      {"/usr/bin/systemd-analyze", "verify", "--user", (units / "peltrovan@station.service").string()}, dir_.path(),
      testing::EnvironmentWith({{"HOME", home_.string()}, {"XDG_RUNTIME_DIR", runtime.string()}}),
      dir_ / "verify.txt");
  ASSERT_GT(pid, 0);
  const auto code = testing::WaitExit(pid, std::chrono::seconds(60));
  const std::string said = testing::ReadFile(dir_ / "verify.txt");
  EXPECT_EQ(code, std::optional<int>(0)) << said;
  // It warns, without failing, of a line it ignores.
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace pv
