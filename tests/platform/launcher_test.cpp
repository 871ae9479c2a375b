/*
 * Tests the launcher that turns Windows-style command lines into processes on this system.
 * SplitCommandLine breaks a line into words, FindProgram looks a name up in the working folder and
 * along a colon-separated search path, and CounterpartOf swaps editor, browser and ftp names for
 * local programs. SystemLauncher's Shell, Open and IsRunning start programs and track them. The
 * fixture builds a fresh folder tree per test and writes shell scripts that record their working
 * folder and arguments to out/<tag>.txt, which WaitForRun polls. Each check therefore reads what a
 * started program actually received, while RecordingLauncher logs calls without starting anything.
 */
#include "platform/launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vberror.h"
#include "support/errors.h"

namespace fs = std::filesystem;

namespace pv {
namespace {

using testing::ErrorOf;

// ---------------------------------------------------------------- splitting

TEST(SplitCommandLine, Words) {
  // The cases cover quotes that join blanks into one word, a quote in the middle of a word, an
  // empty quoted word kept as an empty string, an unclosed quote running to the end, and blank
  // lines giving no words.
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"Sonvelt.exe /ch=2 /dt=2 /of=D:\\x\\audio.dat", {"Sonvelt.exe", "/ch=2", "/dt=2", "/of=D:\\x\\audio.dat"}},
      {"Alarm.exe 1.0;2.0;50.93272;004.43579", {"Alarm.exe", "1.0;2.0;50.93272;004.43579"}},
      {"  ftp \t -s:publish.cmd   host  ", {"ftp", "-s:publish.cmd", "host"}},
      {"prog \"C:\\My Maps\\x.bmp\" next", {"prog", "C:\\My Maps\\x.bmp", "next"}},
      {"prog C:\\\"My Maps\"\\x.bmp", {"prog", "C:\\My Maps\\x.bmp"}},
      {"prog \"\" end", {"prog", "", "end"}},
      {"prog \"open ended", {"prog", "open ended"}},
      {".\\Bmp2Png.exe picture5.bmp", {".\\Bmp2Png.exe", "picture5.bmp"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.words);
  }
}

// ---------------------------------------------------------------- fixtures

// A working folder and a separate folder for the search path, both fresh.
class LauncherTest : public ::testing::Test {
 protected:
  // The root's name joins the process id and a random number, so parallel test processes and
  // repeated runs never share files.
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() /
            ("pv_launcher_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    work_ = root_ / "work";
    bin1_ = root_ / "bin1";
    bin2_ = root_ / "bin2";
    out_ = root_ / "out";
    for (const fs::path& p : {work_, bin1_, bin2_, out_}) fs::create_directories(p);
  }
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A program that writes its working folder and then its arguments, one per
  // line, to out/<tag>.txt (renamed into place so a reader never sees half).
  fs::path WriteProgram(const fs::path& dir, const std::string& name, const std::string& tag,
                        bool executable = true) {
    const fs::path p = dir / name;
    std::ofstream f(p);
    // pwd goes on the first line, so the working folder is at index 0 and the arguments start at
    // index 1; printf '%s\n' writes each argument literally, backslashes and dollar signs
    // included.
    f << "#!/bin/sh\n"
      << "out='" << (out_ / tag).string() << "'\n"
      << "pwd > \"$out.tmp\"\n"
      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
      << "mv \"$out.tmp\" \"$out.txt\"\n";
    f.close();
    // With executable false the file is read and write only, so a test can place a file that the
    // launcher finds but cannot start.
    fs::permissions(p, executable ? fs::perms::owner_all : (fs::perms::owner_read | fs::perms::owner_write));
    return p;
  }

  // Lines that program <tag> wrote, waiting up to 10 s for them.
  std::vector<std::string> WaitForRun(const std::string& tag) {
    const fs::path file = out_ / (tag + ".txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms; on timeout it records a non-fatal failure and returns an empty vector, so
    // the caller's size or equality check fails instead of the test hanging.
    while (!fs::exists(file)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "program " << tag << " did not run";
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream f(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
  }

  // bin1 comes first, so a name present in both folders resolves to bin1.
  std::string SearchPath() const { return bin1_.string() + ":" + bin2_.string(); }
  // Tests that check Open pass a script path or a bare name instead of the default opener.
  SystemLauncher Launcher(std::string opener = "xdg-open") const {
    return SystemLauncher(work_, std::move(opener), SearchPath());
  }


  fs::path root_, work_, bin1_, bin2_, out_;
};

// ---------------------------------------------------------------- lookup

TEST_F(LauncherTest, ExeNamesAreFoundInTheWorkingFolder) {
  struct Case {
    const char* onDisk;
    const char* commandLine;
  } cases[] = {
      {"Alarm.exe", "Alarm.exe 1"},
      {"Alarm", "Alarm.exe 1"},          // without the suffix
      {"alarm", "ALARM.EXE 1"},          // another case
      {"Bmp2Png", ".\\Bmp2Png.exe 1"},   // a path into the working folder
      {"Sonvelt", "Sonvelt.eXe 1"},
  };
  // Each case gets its own output tag, so an out file left by an earlier case cannot satisfy a
  // later wait.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const std::string tag = "run" + std::to_string(n++);
    const fs::path prog = WriteProgram(work_, c.onDisk, tag);
    auto launcher = Launcher();
    // Shell returns a positive number for a started program; these numbers are what IsRunning
    // takes later.
    EXPECT_GT(launcher.Shell(c.commandLine, WindowStyle::Hidden), 0);
    const std::vector<std::string> lines = WaitForRun(tag);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(fs::path(lines[0]), work_) << "started in the working folder";
    EXPECT_EQ(lines[1], "1");
    // The on-disk names differ only in case or suffix, so the previous case's script is removed
    // before the next case, which keeps it from being the file found.
    fs::remove(prog);
  }
}

TEST_F(LauncherTest, WorkingFolderComesBeforeSearchPath) {
  WriteProgram(bin1_, "Alarm.exe", "path");
  WriteProgram(work_, "Alarm", "work");
  // The working folder wins even though bin1 holds the name spelled exactly as asked, with its
  // .exe.
  EXPECT_EQ(FindProgram("Alarm.exe", work_, SearchPath()), work_ / "Alarm");
}

TEST_F(LauncherTest, SearchPathLookup) {
  WriteProgram(bin2_, "ftp", "ftp");
  WriteProgram(bin2_, "Bmp2Png", "conv");
  WriteProgram(bin1_, "notepad", "first");
  WriteProgram(bin2_, "notepad", "second");
  WriteProgram(work_, "publish", "plain");  // plain names never come from the working folder
  struct Case {
    const char* name;
    fs::path expected;
  } cases[] = {
      {"ftp", bin2_ / "ftp"},
      {"Bmp2Png.exe", bin2_ / "Bmp2Png"},  // ".exe" dropped on the path too
      {".\\Bmp2Png.exe", bin2_ / "Bmp2Png"},  // after ".\\" looked up like any ".exe" name
      {".\\publish.bat", work_ / "publish"},  // ".bat" names start in the working folder
      {"notepad", bin1_ / "notepad"},      // first folder wins
      {"publish", {}},
      {"FTP", {}},                         // system programs are matched exactly
      {"missing.exe", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindProgram(c.name, work_, SearchPath()), c.expected);
  }
  // An empty entry in the search path does not mean the current folder.
  const fs::path old = fs::current_path();
  // The process's current folder is switched to work, where publish exists, so reading an empty
  // entry as '.' would find it; the expected empty path shows that it does not. The process-wide
  // folder is restored right after.
  fs::current_path(work_);
  EXPECT_EQ(FindProgram("publish", work_, ":" + bin1_.string() + "::"), fs::path());
  fs::current_path(old);

  auto launcher = Launcher();
  // A bare .exe name reaches the bin2 script, which still starts in the working folder.
  launcher.Shell("Bmp2Png.exe x", WindowStyle::Hidden);
  EXPECT_EQ(WaitForRun("conv"), (std::vector<std::string>{work_.string(), "x"}));
}

// The programs the station names by their Windows names get this system's
// counterparts; the rest of the command line stays as it was.
TEST(Counterpart, OfWindowsPrograms) {
  // visual and editor take the place of the VISUAL and EDITOR settings passed to CounterpartOf;
  // standardInput is the file to feed the program, compared with an empty string in cases that
  // feed nothing.
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* visual;
    const char* editor;
    std::vector<std::string> expected;
    const char* standardInput;
  } cases[] = {
      {"editor from VISUAL", {"notepad", "StationList.dat"}, "gvim -f", "nano", {"gvim", "-f", "StationList.dat"}, ""},
      {"editor from EDITOR", {"NOTEPAD", "StationList.dat"}, "", "nano", {"nano", "StationList.dat"}, ""},
      {"no editor set", {"notepad", "StationList.dat"}, "", "", {"xdg-open", "StationList.dat"}, ""},
      {"browser", {"explorer", "https://example.org/a b"}, "", "", {"xdg-open", "https://example.org/a b"}, ""},
      {"ftp script", {"ftp", "-s:publish.cmd", "ftp.example.org"}, "", "", {"ftp", "ftp.example.org"}, "publish.cmd"},
      {"ftp script path", {"ftp", "-s:.\\up\\publish.cmd", "h"}, "", "", {"ftp", "h"}, "./up/publish.cmd"},
      {"ftp without script", {"ftp", "h"}, "", "", {"ftp", "h"}, ""},
      {"other programs", {"Alarm.exe", "1;2"}, "vi", "vi", {"Alarm.exe", "1;2"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Counterpart got = CounterpartOf(c.argv, "xdg-open", c.visual, c.editor);
    EXPECT_EQ(got.argv, c.expected);
    EXPECT_EQ(got.standardInput, c.standardInput);
  }
}

TEST_F(LauncherTest, FtpGetsItsScriptOnStandardInput) {
  {
    // This ftp script prints its arguments and then appends whatever arrives on standard input, so
    // its output shows the script's lines fed in after -s: was removed. The inner block closes the
    // stream before the permissions are set.
    std::ofstream f(bin2_ / "ftp");
    f << "#!/bin/sh\n"
      << "out='" << (out_ / "ftp").string() << "'\n"
      << "printf '%s\\n' \"$@\" > \"$out.tmp\"\n"
      << "cat >> \"$out.tmp\"\n"
      << "mv \"$out.tmp\" \"$out.txt\"\n";
  }
  fs::permissions(bin2_ / "ftp", fs::perms::owner_all);
  auto launcher = Launcher();
  // Without the script nothing starts.
  EXPECT_EQ(ErrorOf([&] { launcher.Shell("ftp -s:publish.cmd ftp.example.org", WindowStyle::Hidden); }),
            kErrFileNotFound);
  // publish.cmd is looked up in the working folder, since the launcher was built with work as its
  // working folder.
  std::ofstream(work_ / "publish.cmd") << "user web secret\nput picture5.png\nbye\n";
  launcher.Shell("ftp -s:publish.cmd ftp.example.org", WindowStyle::Hidden);
  EXPECT_EQ(WaitForRun("ftp"),
            (std::vector<std::string>{"ftp.example.org", "user web secret", "put picture5.png", "bye"}));
}

TEST_F(LauncherTest, MissingProgramRaisesFileNotFound) {
  WriteProgram(work_, "Alarm.exe", "noexec", /*executable=*/false);
  auto launcher = Launcher();
  // Each line fails for its own reason: no such file with or without .exe, a working-folder path
  // to nothing, a file present without execute permission, and an absolute path that does not
  // exist. All of them give kErrFileNotFound.
  for (const char* line : {"Nothing.exe 1", "nothing", ".\\Nothing.exe", "Alarm.exe 1", "/no/such/prog"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ErrorOf([&] { launcher.Shell(line, WindowStyle::NormalFocus); }), kErrFileNotFound);
  }
  // A line with no words raises a different error, kErrInvalidCall, not file-not-found.
  EXPECT_EQ(ErrorOf([&] { launcher.Shell("   ", WindowStyle::Hidden); }), kErrInvalidCall);
}

// ---------------------------------------------------------------- arguments

TEST_F(LauncherTest, ArgumentsArriveUnchanged) {
  WriteProgram(work_, "Sonvelt", "rec");
  WriteProgram(work_, "Alarm", "alarm");
  auto launcher = Launcher();
  // The quoted word keeps its blank, and $HOME, backquotes and ';' arrive as written, so nothing
  // expands the line as a shell would; only the double quotes are removed.
  launcher.Shell("Sonvelt.exe /ch=2 /dt=2 /gain=1 \"/of=D:\\RAM disk\\audio.dat\" $HOME `id` ';'",
                 WindowStyle::MinimizedNoFocus);
  EXPECT_EQ(WaitForRun("rec"),
            (std::vector<std::string>{work_.string(), "/ch=2", "/dt=2", "/gain=1",
                                      "/of=D:\\RAM disk\\audio.dat", "$HOME", "`id`", "';'"}));

  // The unquoted blank splits the date from the time, giving two arguments.
  launcher.Shell("Alarm.exe 1.0;2.0;50.93272;004.43579;13/12/2026 11:55:02", WindowStyle::Hidden);
  EXPECT_EQ(WaitForRun("alarm"),
            (std::vector<std::string>{work_.string(), "1.0;2.0;50.93272;004.43579;13/12/2026", "11:55:02"}));
}

TEST_F(LauncherTest, Cp1252ArgumentsArriveAsUtf8) {
  WriteProgram(work_, "Alarm", "enc");
  auto launcher = Launcher();
  // Bytes \xF6 and \x80 are read as code page 1252 and arrive in their UTF-8 forms, two and three
  // bytes long.
  launcher.Shell("Alarm.exe K\xF6ln\x80", WindowStyle::Hidden);
  EXPECT_EQ(WaitForRun("enc"), (std::vector<std::string>{work_.string(), "K\xC3\xB6ln\xE2\x82\xAC"}));
}

// ---------------------------------------------------------------- opening

TEST_F(LauncherTest, OpenPassesTheAddressAsOneArgument) {
  const fs::path opener = WriteProgram(bin1_, "opener", "open");
  WriteProgram(bin1_, "byname", "byname");
  auto launcher = Launcher(opener.string());
  // The address carries blanks, ?, &, ; and |, and must still reach the opener as one argument,
  // after the line with the working folder.
  const std::string address = "https://example.org/a b?x=1&y=2;rm -rf ~ | cat";
  EXPECT_GT(launcher.Open(address, WindowStyle::MinimizedFocus), 0);
  EXPECT_EQ(WaitForRun("open"), (std::vector<std::string>{work_.string(), address}));

  // An opener named without a folder comes from the search path.
  auto byName = Launcher("byname");
  byName.Open("StationList.dat", WindowStyle::NormalFocus);
  EXPECT_EQ(WaitForRun("byname"), (std::vector<std::string>{work_.string(), "StationList.dat"}));

  // Building a launcher with an opener that exists nowhere does not fail; the error comes only
  // when Open is called.
  auto none = Launcher("no-such-opener");
  EXPECT_EQ(ErrorOf([&] { none.Open("x", WindowStyle::NormalFocus); }), kErrFileNotFound);
}

// ---------------------------------------------------------------- running

TEST_F(LauncherTest, IsRunningUntilTheStartedProgramEnds) {
  // A program that stays while out/hold exists (30 s at most).
  const fs::path p = work_ / "Hold.exe";
  {
    std::ofstream f(p);
    // The loop ends when out/hold is removed or after 600 rounds of 0.05 s, so the script ends by
    // itself if the test does not get to remove the file.
    f << "#!/bin/sh\n"
      << "i=0\n"
      << "while [ -e '" << (out_ / "hold").string() << "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n";
  }
  fs::permissions(p, fs::perms::owner_all);
  // The hold file must exist before Hold.exe starts, or its loop would end at once.
  std::ofstream(out_ / "hold").put('x');
  WriteProgram(work_, "Quick.exe", "quick");

  auto launcher = Launcher();
  const std::int64_t held = launcher.Shell("Hold.exe", WindowStyle::Hidden);
  const std::int64_t quick = launcher.Shell("Quick.exe", WindowStyle::Hidden);
  // Waiting for Quick's output gives both processes time to start before held is checked.
  WaitForRun("quick");
  EXPECT_TRUE(launcher.IsRunning(held));
  const auto waitEnded = [&](std::int64_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (launcher.IsRunning(pid)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  // quick must end by itself, while held can end only after the hold file is removed, so IsRunning
  // is seen turning false for each of the two.
  EXPECT_TRUE(waitEnded(quick));
  fs::remove(out_ / "hold");
  EXPECT_TRUE(waitEnded(held));
  // A process this launcher did not start is none of its business.
  EXPECT_FALSE(launcher.IsRunning(::getpid()));
  // 0 also gives false.
  EXPECT_FALSE(launcher.IsRunning(0));
}

// ---------------------------------------------------------------- recorder

TEST(RecordingLauncher, RecordsAndRefusesMissingPrograms) {
  RecordingLauncher r;
  // bmp2png.EXE is refused even though Bmp2Png.exe is the name listed, so the missing names match
  // without regard to case.
  r.missing = {"Bmp2Png.exe"};
  r.Shell(".\\publish.bat", WindowStyle::Hidden);
  r.Open("https://example.org", WindowStyle::MinimizedFocus);
  try {
    r.Shell("bmp2png.EXE picture5.bmp", WindowStyle::Hidden);
    ADD_FAILURE() << "no error";
  } catch (const VbError& e) {
    EXPECT_EQ(e.number, kErrFileNotFound);
  }
  // The refused Shell is not recorded, which leaves two calls.
  ASSERT_EQ(r.calls.size(), 2u);
  // IsRunning answers from the running set alone.
  r.running = {2};
  EXPECT_FALSE(r.IsRunning(1));
  EXPECT_TRUE(r.IsRunning(2));
  EXPECT_FALSE(r.calls[0].open);
  EXPECT_EQ(r.calls[0].text, ".\\publish.bat");
  EXPECT_TRUE(r.calls[1].open);
  EXPECT_EQ(r.calls[1].style, WindowStyle::MinimizedFocus);
}

}  // namespace
}  // namespace pv
