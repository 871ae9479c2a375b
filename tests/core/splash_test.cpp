// The splash and about window: its close timer, the clicks and keys that
// close it, the about uses that load it again, and the release notes that
// every load writes.
#include "core/splash.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/releasenotes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/filebytes.h"
#include "support/services.h"
#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Each test drives one SplashScreen built on files in a fresh temporary folder, a manual clock and
// a main window. ping_ starts empty and is handed to the splash, so a test can read it after a
// load to see whether a new stopwatch was placed there.
class SplashTest : public ::testing::Test {
 protected:
  SplashTest()
      : files_(dir_.path()),
        splash_(SplashEnv{.services = ts_.services,
                          .stopWatchPing = ping_,
                          .mainWindow = main_,
                          .productName = "Peltrovan"}) {
    // The main window starts hidden, so a test can see that closing the splash brings it up.
    main_.SetVisible(false);
  }

  fs::path Notes() const { return dir_ / kReleaseNotesFile; }
  bool Showing() const { return splash_.Loaded() && splash_.controls.Form.Visible(); }

  testing::TempDir dir_;
  Files files_;
  // Time moves only when a test advances it, so stopwatch readings are exact numbers.
  ManualClock clock_{46000.5, 1000};
  std::unique_ptr<CStopWatchMM> ping_;
  FormWindow main_;
  // Built after files_ and clock_ and before splash_, because members are constructed in
  // declaration order and the initializer of splash_ reads ts_.services.
  testing::TestServices ts_{files_, clock_, LocaleProfile::Dot()};
  SplashScreen splash_;
};

TEST_F(SplashTest, StartUpShowsItForFiveSecondsWithNameAndVersion) {
  splash_.Show();
  const SplashControls& c = splash_.controls;
  EXPECT_TRUE(Showing());
  EXPECT_EQ(c.lblVersion.Caption(), "Version 8.5.31");
  EXPECT_EQ(c.lblProductName.Caption(), "Peltrovan");
  // Not the design's minute.
  EXPECT_TRUE(c.Timer1.Enabled());
  EXPECT_EQ(c.Timer1.Interval(), 5000);
  ASSERT_NE(ping_, nullptr);
  EXPECT_TRUE(fs::exists(Notes()));

  // Fire runs the timer's handler as if the interval had passed; it must unload the splash, stop
  // the timer and show the main window.
  splash_.controls.Timer1.Fire();
  EXPECT_FALSE(splash_.Loaded());
  EXPECT_FALSE(c.Form.Visible());
  EXPECT_FALSE(c.Timer1.Enabled());
  EXPECT_TRUE(main_.Visible());
}

TEST_F(SplashTest, AnyClickOrKeyClosesItAtOnce) {
  const struct {
    const char* what;
    std::function<void(SplashScreen&)> act;
  } cases[] = {
      {"window", [](SplashScreen& s) { s.Form_Click(); }},
      {"key", [](SplashScreen& s) { s.Form_KeyPress('x'); }},
      {"name", [](SplashScreen& s) { s.controls.lblProductName.Click(); }},
      {"version", [](SplashScreen& s) { s.controls.lblVersion.Click(); }},
  };
  // Each case hides the main window and shows the splash again, so every close is checked from a
  // fresh start-up load.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    main_.SetVisible(false);
    splash_.Show();
    ASSERT_TRUE(Showing());
    c.act(splash_);
    EXPECT_FALSE(splash_.Loaded());
    EXPECT_FALSE(splash_.controls.Form.Visible());
    EXPECT_TRUE(main_.Visible());
  }
}

TEST_F(SplashTest, AboutUsesLoadItAgainWithNotesAndANewPingStopwatch) {
  splash_.Show();
  // Closing the start-up splash first lets each about use below start from an unloaded window.
  splash_.Timer1_Timer();
  const struct {
    const char* what;
    void (SplashScreen::*use)();
    bool timerRuns;  // the about window from the picture closes itself
  } cases[] = {
      {"button", &SplashScreen::Command1_Click, false},
      {"picture", &SplashScreen::Picture10_Click, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the notes file means that finding it afterwards proves this load wrote it again.
    fs::remove(Notes());
    const CStopWatchMM* before = ping_.get();
    // The clock moves 1500 ms before each use, so a stopwatch left over from the previous load
    // would read 1500 instead of the 0 expected from a new one.
    clock_.Advance(1500);
    (splash_.*c.use)();
    EXPECT_TRUE(Showing());
    EXPECT_TRUE(fs::exists(Notes()));
    ASSERT_NE(ping_.get(), nullptr);
    EXPECT_NE(ping_.get(), before);
    // A ping in flight measures its time-out from this moment on.
    EXPECT_EQ(ping_->ElapsedTime(), 0);
    EXPECT_EQ(splash_.controls.Timer1.Enabled(), c.timerRuns);
    if (c.timerRuns) {
      EXPECT_EQ(splash_.controls.Timer1.Interval(), 5000);
    }
    // Key 13 closes it like any other key, leaving the splash unloaded for the next case.
    splash_.Form_KeyPress(13);
    EXPECT_FALSE(splash_.Loaded());
  }
}

// Pressing the button while the start-up splash shows keeps the same window up and only stops its
// close timer.
TEST_F(SplashTest, TheButtonStopsTheCloseTimerOfTheStartUpSplash) {
  splash_.Show();
  const CStopWatchMM* first = ping_.get();
  splash_.Command1_Click();
  EXPECT_TRUE(Showing());
  EXPECT_FALSE(splash_.controls.Timer1.Enabled());
  // Still the same window: not loaded again.
  EXPECT_EQ(ping_.get(), first);
}

TEST_F(SplashTest, UnwritableNotesDoNotStopTheLoad) {
  // A folder in the way of the file.
  fs::create_directories(Notes());
  // Writing the notes fails here, yet the captions, the close timer and the new stopwatch must all
  // still be set up.
  splash_.Show();
  EXPECT_TRUE(Showing());
  EXPECT_EQ(splash_.controls.lblProductName.Caption(), "Peltrovan");
  EXPECT_TRUE(splash_.controls.Timer1.Enabled());
  EXPECT_NE(ping_, nullptr);
}

TEST(ReleaseNotes, FileIsTheVersionHistoryByteForByte) {
  testing::TempDir dir;
  Files files(dir.path());
  // A file already in place must be replaced whole: leftover bytes from it, or notes appended
  // after it, would make the text differ.
  testing::WriteFile(dir / kReleaseNotesFile, "an older, longer file that must go entirely\r\n\r\n\r\n");
  WriteReleaseNotes(files);
  const std::string text = testing::ReadFile(dir / kReleaseNotesFile);
  EXPECT_EQ(text, ReleaseNotesText());

  // Every line ends in CR LF, and no CR or LF stands anywhere else.
  std::vector<std::string> lines;
  // Cuts the text at each CR LF, and a final line with no CR LF makes find return npos and fails.
  // For "a\r\nb\r\n" the loop gives "a" and "b" and stops with from equal to the size.
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find("\r\n", from);
    ASSERT_NE(end, std::string::npos) << "last line without CR LF";
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
  }

  const std::vector<std::string> headings = {"PV V8.5.31", "PV V8.5.18", "PV V8.5.17", "PV V8.4.20",
                                             "PV V8.3.30", "PV V8.3.15", "PV V8.3.2",  "PV V8.2.24",
                                             "PV V8.2.10", "PV V8.2.8",  "PV V8.1.26", "PV V7.12.30",
                                             "PV V7.12.6", "PV V7.12.5", "PV V7.12.3", "PV V7.12.2"};
  std::vector<std::string> found;
  const std::string rule(81, '=');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // rfind with position 0 can only match at the start, so this tests whether the line starts
    // with a version heading.
    if (lines[i].rfind("PV V", 0) != 0) continue;
    // found gets this heading first, so its size is 1 for the newest version and 5 for the fifth,
    // which the section check below relies on.
    found.push_back(lines[i]);
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1], rule) << "after " << lines[i];
    // The five newest versions list what is new, then the bug fixes; the
    // older ones their items alone.
    const bool sections = found.size() <= 5;
    ASSERT_LT(i + 2, lines.size());
    EXPECT_EQ(lines[i + 2] == "NEW", sections) << lines[i];
    std::size_t next = i + 2;
    while (next < lines.size() && lines[next].rfind("PV V", 0) != 0) ++next;
    bool bugFix = false;
    // Section names are allowed only in the five newest versions. bugFix records that a BUG FIX
    // section appeared, so the check after the loop can demand one there.
    for (std::size_t k = i + 2; k < next; ++k) {
      const std::string& item = lines[k];
      if (item == "NEW" || item == "BUG FIX") {
        bugFix = bugFix || item == "BUG FIX";
        EXPECT_TRUE(sections) << item;
        continue;
      }
      // "1. " and so on, or a continuation line of three blanks.
      const bool numbered = !item.empty() && std::isdigit(static_cast<unsigned char>(item[0])) &&
                            item.find(". ") != std::string::npos;
      EXPECT_TRUE(numbered || item.rfind("   ", 0) == 0) << item;
    }
    EXPECT_EQ(bugFix, sections) << lines[i];
  }
  EXPECT_EQ(found, headings);

  const std::vector<std::string> newest = {
      "PV V8.5.31",
      rule,
      "NEW",
      "1. Noise background calculation is now continuous even if logging is off.",
      "2. Improved correlator. Less rejected detections that should have been used.",
      "3. Filter for quality of strong detections where N-S and E-W is out of fase.",
      "   Rejected detections will also not be plotted in the other displays.",
      "BUG FIX",
      "1. Calculaion of clock drift.",
      "2. Switching between auto and manual threshold did not recalculate threshold.",
      "3. Realtime clock could be on without possibility to switch it off. It is off at restart of program.",
  };
  ASSERT_GE(lines.size(), newest.size());
  // The newest version's block is compared line by line, and the line right after it must be the
  // next heading, so no extra line sits between them.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + newest.size()), newest);
  EXPECT_EQ(lines[newest.size()], "PV V8.5.18");
}

}  // namespace
}  // namespace pv
