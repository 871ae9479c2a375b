// Local detections through the station's real tick: a station started in a
// folder of its own on a manual clock, sample files written as the recorder
// writes them with synthetic sferics of known bearing, and Timer1 fired by
// hand. What a detection leaves behind is checked where a user would see
// it: the daily detection log, the read-outs, the direction display, the
// history, and the files that the next start reads back.
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/datetext.h"
#include "core/numbertext.h"
#include "core/settingskeys.h"
#include "detection/detector.h"
#include "detection/samplefile.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "station/startup.h"
#include "station/station.h"
#include "support/bearings.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/sferics.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::AxisDiff;

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;

constexpr int kTickFrames = testing::kTickFrames;
constexpr int32_t kWrap = 2100000000;
constexpr double kStrong = testing::kStrongSferic;
constexpr double kNoise = testing::kSfericNoise;

using testing::Sferic;
using testing::Synth;

// Whether a text has the given shape: '#' stands for a digit, 'D' for the
// decimal separator `decimal`, 'S' for a date separator ("/" or "."), and
// any other character for itself.
bool HasShape(std::string_view text, std::string_view shape, char decimal = '.') {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (shape[i]) {
      case '#':
        if (c < '0' || c > '9') return false;
        break;
      case 'D':
        if (c != decimal) return false;
        break;
      case 'S':
        if (c != '/' && c != '.') return false;
        break;
      default:
        if (c != shape[i]) return false;
    }
  }
  return true;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// ---- the station ------------------------------------------------------------

const double kStart = MakeDate(2026, 12, 13, 11, 55, 2);

// The station on the test's folder and settings file, started at once on
// a manual clock at kStart.
struct Rig : testing::StationRig {
  Rig(const fs::path& root, LocaleProfile loc)
      : StationRig(root, {.name = std::nullopt,
                          .latitude = std::nullopt,
                          .longitude = std::nullopt,
                          .locale = loc,
                          .startTime = kStart,
                          .shutDownWhenDone = false}) {
    Start();
  }

  // One tick of the station that finds these frames in the sample file.
  void Tick(std::span<const StereoFrame> frames) { ASSERT_TRUE(StationRig::Tick(frames)); }
  void Tick(const std::vector<StereoFrame>& frames) { Tick(std::span<const StereoFrame>(frames)); }
};

// One line of the daily detection log, split into its fields.
struct LogLine {
  std::string date;
  double direction = 0;
  int64_t sample = 0;
  double energy = 0;
  int64_t ms = 0;
};

class StationDetectionTest : public ::testing::Test {
 protected:
  StationDetectionTest() {
    fs::create_directories(dir_ / "work");
    // The station's sockets stay on the loopback.
    Store("Network", "BindAddress", "127.0.0.1");
  }

  std::unique_ptr<Rig> Start(LocaleProfile loc = LocaleProfile::Dot()) {
    return std::make_unique<Rig>(dir_.path(), loc);
  }
  std::string Stored(const char* section, const char* key) {
    return SettingsStore(dir_ / "Peltrovan.ini").GetSetting(kAppName, section, key, "<missing>");
  }
  void Store(const char* section, const char* key, const std::string& value) {
    SettingsStore(dir_ / "Peltrovan.ini").SaveSetting(kAppName, section, key, value);
  }
  fs::path LogFile() const { return dir_ / "work" / "Data" / "20261213N.csv"; }

  // Every line of today's log, each checked against the exact line format:
  // "YYYY/MM/DD HH:MM:SS,ddd.d,ssssssssss,-eee.e,mmmmmmmmm" and CR LF, the
  // date with the system's separators ("/" or "."), the numbers always with
  // a decimal point.
  std::vector<LogLine> Log() {
    const std::string text = testing::ReadFile(LogFile());
    std::vector<LogLine> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find("\r\n", pos);
      EXPECT_NE(end, std::string::npos) << "a line without CR LF: " << text.substr(pos);
      if (end == std::string::npos) break;
      const std::string line = text.substr(pos, end - pos);
      pos = end + 2;
      const bool ok = HasShape(line, "####S##S## ##:##:##,###.#,##########,-###.#,#########");
      EXPECT_TRUE(ok) << line;
      if (!ok) continue;
      out.push_back({line.substr(0, 19), std::stod(line.substr(20, 5)),
                     std::stoll(line.substr(26, 10)), std::stod(line.substr(37, 6)),
                     std::stoll(line.substr(44, 9))});
    }
    return out;
  }

  testing::TempDir dir_;
};

// ---- the detection log ---------------------------------------------------------

TEST_F(StationDetectionTest, ASfericLandsInTheLogWithItsBearingAndSample) {
  auto rig = Start();
  const double bearings[] = {10, 45, 89, 100, 135, 178, 200, 260, 290, 315, 350};
  int64_t fed = 0;
  std::size_t lines = 0;
  for (double bearing : bearings) {
    SCOPED_TRACE(bearing);
    rig->Tick(Synth(kTickFrames, {{500, kStrong, bearing}}, kNoise, static_cast<uint32_t>(fed)));
    const std::vector<LogLine> log = Log();
    ASSERT_EQ(log.size(), ++lines);
    const LogLine& l = log.back();
    EXPECT_EQ(l.date, DateTimeText(rig->clock.Now(), LocaleProfile::Dot()));
    EXPECT_LE(AxisDiff(l.direction, bearing), 1.5) << l.direction;
    // The pulse starts where the high-passed sferic first crosses the
    // threshold: a few frames into it. SampleClock counts from 1.
    EXPECT_GE(l.sample, fed + 500 + 1);
    EXPECT_LE(l.sample, fed + 500 + 8);
    EXPECT_LT(l.energy, -40);
    EXPECT_GT(l.energy, -100);
    // The manual clock stands still inside the tick.
    EXPECT_EQ(l.ms, 0);
    fed += kTickFrames;
  }
  EXPECT_EQ(rig->station.detection.detector.PulseCount, static_cast<int32_t>(lines));
  EXPECT_TRUE(rig->box.shown.empty());
}

TEST_F(StationDetectionTest, APulseAcrossTwoSampleFilesIsOneLine) {
  auto rig = Start();
  // The sferic starts 20 frames before the end of the first file; the pulse
  // needs about 99 frames, so it ends in the second.
  const auto frames = Synth(2 * kTickFrames, {{kTickFrames - 20, kStrong, 60}});
  rig->Tick(std::span(frames).first(kTickFrames));
  EXPECT_FALSE(fs::exists(LogFile()));
  EXPECT_NE(rig->station.detection.detector.PulseFrames, 0);
  rig->Tick(std::span(frames).subspan(kTickFrames));
  const std::vector<LogLine> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_GE(log[0].sample, kTickFrames - 20 + 1);
  EXPECT_LE(log[0].sample, kTickFrames - 20 + 8);
  EXPECT_LE(AxisDiff(log[0].direction, 60), 1.5);
}

TEST_F(StationDetectionTest, TheSampleClockWrapLosesAndRepeatsNoDetection) {
  auto rig = Start();
  rig->station.detection.tick.SampleClock = kWrap - 1000;
  // Frame k of the file gets SampleClock kWrap - 1000 + k + 1; frame 999
  // wraps to 0. One sferic before the wrap, one whose pulse runs across it,
  // one after it.
  rig->Tick(Synth(kTickFrames, {{100, kStrong, 30}, {980, kStrong, 120}, {1500, kStrong, 250}}));
  const std::vector<LogLine> log = Log();
  ASSERT_EQ(log.size(), 3u);
  const int64_t starts[] = {kWrap - 1000 + 100 + 1, kWrap - 1000 + 980 + 1, 1500 - 999};
  const double bearings[] = {30, 120, 250};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(log[i].sample, starts[i]);
    EXPECT_LE(log[i].sample, starts[i] + 7);
    EXPECT_LE(AxisDiff(log[i].direction, bearings[i]), 1.5);
  }
  EXPECT_EQ(rig->station.detection.tick.SampleClock, kTickFrames - 1000);
}

TEST_F(StationDetectionTest, NoSfericNoLine) {
  const struct {
    const char* name;
    bool relocating;
    std::vector<Sferic> sferics;
  } cases[] = {
      {"noise alone", false, {}},
      // The re-location of stored pairs reads the file but detects nothing.
      {"while relocating", true, {{300, kStrong, 45}, {1300, kStrong, 45}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "work" / "Data");
    fs::create_directories(dir_ / "work" / "Data");
    auto rig = Start();
    rig->station.detection.tick.bRelocating = c.relocating;
    constexpr int kTicks = 30;
    for (int t = 0; t < kTicks; ++t)
      rig->Tick(Synth(kTickFrames, c.sferics, kNoise, static_cast<uint32_t>(t)));
    EXPECT_FALSE(fs::exists(LogFile()));
    EXPECT_EQ(rig->station.detection.detector.PulseCount, 0);
    EXPECT_EQ(rig->station.detection.tick.SampleClock, kTicks * kTickFrames);
    EXPECT_EQ(rig->station.window.form.Text2.Caption(), "0");
  }
}

TEST_F(StationDetectionTest, NoiseStepsShowTheThresholds) {
  auto rig = Start();
  const FormControls& f = rig->station.window.form;
  // 1000 sub-threshold frames make a noise step.
  rig->Tick(Synth(999, {}));
  EXPECT_EQ(f.txtSigmaNoise.Text(), "");
  EXPECT_EQ(f.txtQ.Text(), "");
  rig->Tick(Synth(1, {}));
  EXPECT_EQ(f.txtlThreshold.Text(), "324");
  // The automatic threshold is never below the floor of 99 dB (36), and its
  // read-out in whole dB below full scale goes with it.
  const int automatic = std::stoi(f.txtSigmaNoise.Text());
  EXPECT_GE(automatic, 36);
  EXPECT_EQ(std::stoi(f.txtQ.Text()),
            static_cast<int>(std::floor(-20 * std::log10(automatic / 3244032.0))));
}

// ---- the read-outs -------------------------------------------------------------

TEST_F(StationDetectionTest, ReadOutsShowEachDetectionInTheSystemsNumberForm) {
  for (const LocaleProfile loc : {LocaleProfile::Dot(), LocaleProfile::Comma()}) {
    SCOPED_TRACE(std::string("decimal ") + loc.decimal);
    fs::remove_all(dir_ / "work" / "Data");
    auto rig = Start(loc);
    const FormControls& f = rig->station.window.form;
    auto num = [&](std::string_view s) { return ValDot(s); };

    // The first tick finds the peak level at 0: no peak yet, -100 dB.
    rig->station.detection.detector.PeakLevel = 0;
    rig->Tick(std::vector<StereoFrame>{});
    EXPECT_EQ(rig->station.detection.detector.PeakLevel, -100);

    const double amplitudes[] = {kStrong, kStrong * 0.6, kStrong * 0.7};
    const double bearings[] = {45, 300, 170};
    std::string peakText;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      if (i == 2) {
        // A double click resets the peak; its text stays until the next one.
        ASSERT_TRUE(f.Text5.DblClick);
        f.Text5.DblClick();
        EXPECT_EQ(rig->station.detection.detector.PeakLevel, -100);
        EXPECT_EQ(f.Text5.Text(), peakText);
      }
      rig->Tick(Synth(kTickFrames, {{700, amplitudes[i], bearings[i]}}, kNoise, 7 + i));
      const LogLine l = Log().back();
      EXPECT_EQ(f.Text2.Caption(), std::to_string(i + 1));

      // Text3: direction "000.0 °", two blanks, fit error "0.0 ", "%  N:",
      // fitted points; Text4: energy "00.0 dB", two blanks, sample.
      const std::string& t3 = f.Text3.Text();
      const std::size_t n3 = t3.find(" %  N:");
      ASSERT_NE(n3, std::string::npos) << t3;
      const std::string direction = t3.substr(0, 5);
      const std::string fitError = t3.substr(9, n3 - 9);
      ASSERT_TRUE(HasShape(t3.substr(0, 9), "###D# \xB0  ", loc.decimal)) << t3;
      ASSERT_GE(fitError.size(), 3u) << t3;
      ASSERT_TRUE(HasShape(fitError, std::string(fitError.size() - 2, '#') + "D#", loc.decimal))
          << t3;
      ASSERT_TRUE(AllDigits(t3.substr(n3 + 6))) << t3;
      EXPECT_DOUBLE_EQ(num(direction), l.direction);
      EXPECT_LT(num(fitError), 10.0);  // percent
      EXPECT_GE(std::stoi(t3.substr(n3 + 6)), 5);
      EXPECT_LE(std::stoi(t3.substr(n3 + 6)), 99);
      const std::string& t4 = f.Text4.Text();
      const std::string energy = t4.substr(0, 5);
      ASSERT_TRUE(HasShape(t4.substr(0, 10), "-##D# dB  ", loc.decimal)) << t4;
      ASSERT_TRUE(AllDigits(t4.substr(10))) << t4;
      EXPECT_DOUBLE_EQ(num(energy), l.energy);
      EXPECT_EQ(std::stoll(t4.substr(10)), l.sample);

      // The peak display follows the strongest pulse since its reset.
      if (i == 1) {
        EXPECT_EQ(f.Text5.Text(), peakText) << "a weaker pulse leaves the peak";
      } else {
        peakText = energy + " dB   " + direction + " \xB0   " +
                   FormatDate(rig->clock.Now(), "hh:nn:ss", loc);
        EXPECT_EQ(f.Text5.Text(), peakText);
      }
    }
  }
}

TEST_F(StationDetectionTest, TheAmplitudeCaptionTurnsRedForAClippedPulse) {
  auto rig = Start();
  const Label& caption = rig->station.window.form.Label4;
  // Full-scale samples alternating at half the sample rate pass the
  // high-pass whole: an amplitude of 32767 x sqrt(2).
  std::vector<StereoFrame> clipped = Synth(kTickFrames, {});
  for (int k = 500; k < 520; ++k) {
    const int16_t v = k % 2 ? 32767 : -32767;
    clipped[static_cast<std::size_t>(k)] = {v, v};
  }
  rig->Tick(clipped);
  ASSERT_EQ(rig->station.detection.detector.PulseCount, 1);
  EXPECT_EQ(caption.ForeColor(), 0x0000FFu);
  rig->Tick(Synth(kTickFrames, {{500, kStrong, 45}}));
  ASSERT_EQ(rig->station.detection.detector.PulseCount, 2);
  EXPECT_EQ(caption.ForeColor(), 0xFFFFFFu);
}

// ---- the direction display and the history ------------------------------------------

struct Pixel {
  int x, y;
};

// Pixels of colour c below the header, which prints the date, the version
// and the machine's name in the picture's text colour.
std::vector<Pixel> PixelsOf(const Picture& pic, Color c) {
  constexpr int kHeaderRows = 30;
  const Raster r = pic.Image();
  std::vector<Pixel> out;
  for (int y = kHeaderRows; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      if (r.At(x, y) == c) out.push_back({x, y});
  return out;
}

// Bearing (clockwise from north) and distance from the display's centre of
// the 2 x 2 dot whose top-left pixel is p.
void Polar(Pixel p, double& bearing, double& radius) {
  constexpr int kCentre = 278;  // 557 / 2, to the nearest even
  const double dx = p.x - kCentre, dy = kCentre - p.y;
  bearing = std::fmod(std::atan2(dx, dy) * 180 / std::numbers::pi + 360, 360);
  radius = std::hypot(dx, dy);
}

TEST_F(StationDetectionTest, TheDirectionDisplayAndTheHistoryShowTheDetection) {
  const struct {
    const char* name;
    bool mod180;
    bool remoteShow;
  } cases[] = {
      {"plain", false, false},
      {"Mod 180", true, false},
      {"remote data shown", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "work" / "Data");
    fs::remove(dir_ / "work" / "pXY.dat");
    auto rig = Start();
    Station& s = rig->station;
    s.window.form.Check4.SetValue(c.mod180 ? 1 : 0);
    s.window.form.OptionRemoteShow.SetValue(c.remoteShow ? 1 : 0);
    s.window.form.txtMaxdB.SetText("-20");
    s.window.form.txtMindB.SetText("-110");
    ASSERT_EQ(s.settings.iDisplayAmpMax, -20);
    ASSERT_EQ(s.settings.iDisplayAmpMin, -110);

    // The history as start-up left it, with its date header.
    const Raster historyBefore = s.window.form.Picture5.Image();
    rig->Tick(Synth(kTickFrames, {{900, kStrong, 110}}));
    const std::vector<LogLine> log = Log();
    ASSERT_EQ(log.size(), 1u);
    const LogLine& l = log[0];
    // The range boxes show the range in use.
    EXPECT_EQ(s.window.form.txtMindB.Text(), "-110 dB");
    EXPECT_EQ(s.window.form.txtMaxdB.Text(), "-20 dB");

    const std::vector<Pixel> white = PixelsOf(s.window.form.Picture1, Rgb(255, 255, 255));
    if (c.remoteShow) {
      EXPECT_TRUE(white.empty());
    } else {
      // One white 2 x 2 dot at the bearing (the opposite one with Mod 180),
      // strong pulses nearer the centre: (max - energy) / (max - min) of the
      // radius less 4.
      ASSERT_EQ(white.size(), 4u);
      double bearing = 0, radius = 0;
      Polar(white[0], bearing, radius);
      const double shown = std::fmod(l.direction + (c.mod180 ? 180 : 0), 360);
      EXPECT_NEAR(bearing, shown, 1.0);
      EXPECT_NEAR(radius, (-20 - l.energy) * (557 / 2.0 - 4) / 90, 1.5);
      // The dot it replaced (the centre at start) is the newest trail entry.
      const int32_t entryX = s.detection.trail.pXYX[0], entryY = s.detection.trail.pXYY[0];
      EXPECT_EQ(s.detection.trail.pXYColor[0], 65535);
      if (c.mod180) {
        // The first dot of this detection stays as a yellow trail point.
        double b0 = 0, r0 = 0;
        Polar({278 + entryX, 278 - entryY}, b0, r0);
        EXPECT_NEAR(b0, l.direction, 1.0);
        EXPECT_EQ(s.window.form.Picture1.Point(278 + entryX, 278 - entryY), Rgb(255, 255, 0));
      } else {
        EXPECT_EQ(entryX, 0);
        EXPECT_EQ(entryY, 0);
      }
    }

    // The history: one point at the hour of the detection and its bearing
    // folded to 0..180, on a scale of 24 hours by 180 degrees.
    std::vector<Pixel> lit;
    const Raster h = s.window.form.Picture5.Image();
    for (int y = 0; y < h.height; ++y)
      for (int x = 0; x < h.width; ++x)
        if (h.At(x, y) != historyBefore.At(x, y)) lit.push_back({x, y});
    ASSERT_EQ(lit.size(), 1u);
    const double hours = (rig->clock.Now() - std::floor(rig->clock.Now())) * 24;
    const double folded = l.direction > 180 ? l.direction - 180 : l.direction;
    EXPECT_NEAR(lit[0].x, hours * 557 / 24, 1.0);
    EXPECT_NEAR(lit[0].y, folded * 557 / 180, 1.0);
  }
}

// ---- start and shut-down -------------------------------------------------------------

TEST_F(StationDetectionTest, TrailAndClockRateComeBackAfterARestart) {
  const struct {
    LocaleProfile writer, reader;
  } cases[] = {
      {LocaleProfile::Dot(), LocaleProfile::Dot()},
      {LocaleProfile::Comma(), LocaleProfile::Comma()},
      {LocaleProfile::Comma(), LocaleProfile::Dot()},
      {LocaleProfile::Dot(), LocaleProfile::Comma()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("written with ") + c.writer.decimal + ", read with " +
                 c.reader.decimal);
    for (const char* name : {"pXY.dat", "ClockDrift.dat"}) fs::remove(dir_ / "work" / name);

    RadarTrail trail;
    ClassClockDrift drift;
    {
      auto rig = Start(c.writer);
      // Three detections: the first two dots become trail entries 1 and 0.
      const double bearings[] = {20, 140, 260};
      for (int i = 0; i < 3; ++i) {
        rig->Tick(Synth(kTickFrames, {{600, kStrong, bearings[i]}}, kNoise, 30 + i));
        // A minute apart, so that the rate model keeps each pair.
        rig->clock.Advance(60000);
      }
      ASSERT_EQ(rig->station.detection.detector.PulseCount, 3);
      ASSERT_TRUE(rig->station.detection.cClockDrift);
      EXPECT_EQ(rig->station.detection.cClockDrift->index, 3);
      trail = rig->station.detection.trail;
      drift = *rig->station.detection.cClockDrift;
      rig->life.Form_Unload();
      EXPECT_FALSE(rig->station.detection.cClockDrift);
    }
    const std::string pxy = testing::ReadFile(dir_ / "work" / "pXY.dat");
    EXPECT_EQ(std::count(pxy.begin(), pxy.end(), '\n'), 1001);
    EXPECT_EQ(pxy.substr(0, pxy.find("\r\n")),
              std::to_string(trail.pXYX[0]) + "," + std::to_string(trail.pXYY[0]));
    const std::string cd = testing::ReadFile(dir_ / "work" / "ClockDrift.dat");
    EXPECT_EQ(cd.substr(0, cd.find("\r\n")), " 3 ");
    // The time of a pair carries the writer's decimal separator: line 1
    // holds the index, line 2 slot 0, line 3 slot 1.
    std::size_t from = 0;
    for (int line = 0; line < 2; ++line) from = cd.find("\r\n", from) + 2;
    const std::string slot1 = cd.substr(from, cd.find("\r\n", from) - from);
    const char other = c.writer.decimal == ',' ? '.' : ',';
    EXPECT_NE(slot1.find(c.writer.decimal), std::string::npos) << slot1;
    EXPECT_EQ(slot1.find(other), std::string::npos) << slot1;

    auto rig = Start(c.reader);
    Station& s = rig->station;
    EXPECT_EQ(s.detection.trail.pXYX, trail.pXYX);
    EXPECT_EQ(s.detection.trail.pXYY, trail.pXYY);
    ASSERT_TRUE(s.detection.cClockDrift);
    EXPECT_EQ(s.detection.cClockDrift->index, 3);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(s.detection.cClockDrift->T[k], drift.T[k], 1e-9) << k;
      EXPECT_EQ(s.detection.cClockDrift->S[k], drift.S[k]) << k;
    }
    // The start draws the loaded trail: entry 1, the first detection's dot,
    // in the brightest trail colour.
    EXPECT_EQ(s.window.form.Picture1.Point(278 + trail.pXYX[1], 278 - trail.pXYY[1]), Rgb(250, 250, 0));
    rig->life.Form_Unload();
  }
}

// ---- the threshold editors and the dead time ------------------------------------------

TEST_F(StationDetectionTest, ThresholdEditorsSetTheDetectorsThreshold) {
  {
    auto rig = Start();
    Station& s = rig->station;
    FormControls& f = s.window.form;
    // The default threshold, 80 dB below full scale, and a noise level that
    // the automatic threshold turns back into it.
    EXPECT_EQ(s.detection.detector.DetectionThreshold, 324);
    EXPECT_NEAR(s.detection.detector.NoiseLevel, 108.0, 0.01);

    auto type = [](TextBox& box, const char* text) {
      box.SetText(text);
      box.KeyUp(0, 0);
    };
    type(f.txtTresholdQuotient, "60");
    EXPECT_EQ(s.detection.detector.DetectionThreshold, 3244);
    EXPECT_EQ(f.txtlThreshold.Text(), "3244");
    EXPECT_EQ(Stored("Setting", "TresholdQuotient"), "60");
    type(f.txtTresholdQuotient, "0");
    EXPECT_EQ(f.txtTresholdQuotient.BackColor(), 0x0000FFu);
    EXPECT_EQ(s.detection.detector.DetectionThreshold, 3244);
    EXPECT_EQ(Stored("Setting", "TresholdQuotient"), "60");
    type(f.txtThresholdOffset, "3");
    EXPECT_EQ(s.detection.detector.opt.TresholdOffset, 3);
    EXPECT_EQ(Stored("Setting", "TresholdOffset"), "3");

    // A sferic that the default threshold would catch stays below this one.
    rig->Tick(Synth(kTickFrames, {{500, kStrong, 45}}));
    EXPECT_EQ(s.detection.detector.PulseCount, 0);

    // The automatic threshold follows the noise; clearing it brings the
    // fixed one back at once.
    f.OptionAutoDetectionWindow.SetValue(1);
    for (int t = 0; t < 3; ++t) rig->Tick(Synth(kTickFrames, {}, kNoise, 40 + t));
    EXPECT_EQ(s.detection.detector.DetectionThreshold, s.detection.detector.AutoThreshold);
    EXPECT_LT(s.detection.detector.DetectionThreshold, 3244);
    f.OptionAutoDetectionWindow.SetValue(0);
    EXPECT_EQ(s.detection.detector.DetectionThreshold, 3244);
  }
  // The next start takes the stored threshold and seeds the noise level so
  // that the automatic threshold starts at it.
  auto rig = Start();
  const DetectorState& d = rig->station.detection.detector;
  EXPECT_EQ(d.opt.TresholdQuotient, 60);
  EXPECT_EQ(d.opt.TresholdOffset, 3);
  EXPECT_EQ(d.DetectionThreshold, 3244);
  EXPECT_NEAR(ThresholdFromNoise(d, d.NoiseLevel, d.opt.TresholdOffset), 3244, 2);
  EXPECT_EQ(rig->station.window.form.txtTresholdQuotient.Text(), "60");
}

TEST_F(StationDetectionTest, StoredThresholdsOutsideTheirRangeAreNotTaken) {
  Store("Setting", "TresholdQuotient", "150");
  Store("Setting", "TresholdOffset", "2.5");
  auto rig = Start();
  const DetectorState& d = rig->station.detection.detector;
  EXPECT_EQ(d.opt.TresholdQuotient, 80);
  EXPECT_EQ(d.opt.TresholdOffset, 0);
  EXPECT_EQ(d.DetectionThreshold, 324);
  EXPECT_EQ(rig->station.window.form.txtTresholdQuotient.BackColor(), 0x0000FFu);
  EXPECT_EQ(rig->station.window.form.txtThresholdOffset.BackColor(), 0x0000FFu);
}

TEST_F(StationDetectionTest, InhibitHoldsOffPulsesUntilTheDeadTimeTimerFires) {
  auto rig = Start();
  Station& s = rig->station;
  // Enabled as the window is made, the dead-time timer fires once after
  // start-up and stops.
  EXPECT_EQ(s.detection.TimerDelay.Interval(), 200);
  EXPECT_TRUE(s.detection.TimerDelay.Enabled());
  EXPECT_TRUE(testing::WaitUntil([&] { return !s.detection.TimerDelay.Enabled(); }, 3000));

  // Two sferics 400 frames apart: the first pulse ends some 100 frames after
  // its start, so the second one starts a new pulse unless the dead time
  // holds it off.
  const std::vector<Sferic> pair = {{300, kStrong, 45}, {700, kStrong, 135}};
  rig->Tick(Synth(kTickFrames, pair));
  EXPECT_EQ(Log().size(), 2u);
  EXPECT_FALSE(s.detection.TimerDelay.Enabled());

  s.window.form.OptionInhibit.SetValue(1);
  EXPECT_EQ(Stored("setting", "Inhibit"), "1");
  rig->Tick(Synth(kTickFrames, pair, kNoise, 2));
  EXPECT_EQ(Log().size(), 3u);
  EXPECT_TRUE(s.detection.detector.InhibitFlag);
  EXPECT_TRUE(s.detection.TimerDelay.Enabled());
  // Still within the dead time (the timer has not fired): nothing starts.
  rig->Tick(Synth(kTickFrames, {{300, kStrong, 45}}, kNoise, 3));
  EXPECT_EQ(Log().size(), 3u);

  EXPECT_TRUE(testing::WaitUntil([&] { return !s.detection.TimerDelay.Enabled(); }, 3000));
  EXPECT_FALSE(s.detection.detector.InhibitFlag);
  rig->Tick(Synth(kTickFrames, {{300, kStrong, 45}}, kNoise, 4));
  EXPECT_EQ(Log().size(), 4u);
}

}  // namespace
}  // namespace pv
