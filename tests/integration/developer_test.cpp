// The developer buttons: the grid of synthetic strikes written to
// "test.log" with a fixed random sequence, and the forced run-time error.
#include "station/developer.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/globe.h"
#include "core/numbertext.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/services.h"
#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Builds DeveloperButtons over the fixture's own members, with the random source, the event pump
// and the map update replaced by lambdas that record their calls. buttons_ is declared last
// because members are built in declaration order, so everything its constructor refers to already
// exists.
class DeveloperTest : public ::testing::Test {
 protected:
  DeveloperTest()
      : files_(dir_.path()),
        buttons_(DeveloperEnv{.form = form_,
                              .mappers = mappers_,
                              .m = m_,
                              .homeX = homeX_,
                              .homeY = homeY_,
                              .services = ts_.services,
                              .terminator = terminator_,
                              .random =
                                  [this] {
                                    // 0.25, 0.5, 0.75, 0, 0.25, ...
                                    draws_ = (draws_ + 1) % 4;
                                    // draws_ goes 1, 2, 3, 0, so the test's own counter predicts
                                    // each value only if it takes its draws in the same order the
                                    // buttons do.
                                    return draws_ * 0.25;
                                  },
                              .doEvents = [this] { ++events_; },
                              .mapUpdate =
                                  [this](const MapUpdateInput& in, double& longitude, double& latitude) {
                                    // The calls alternate local, remote for each grid point, so
                                    // the test finds point i at indexes 2i and 2i+1.
                                    inputs_.push_back(in);
                                    // Every pair locates at a place of its own.
                                    if (!in.local) {
                                      // For point i the remote call is call number 2i+2, so its
                                      // longitude is 2i+2 (2 for the first point), which becomes
                                      // the line's seventh field; -1.5 is written as "-1,5" under
                                      // the comma locale.
                                      longitude = static_cast<double>(inputs_.size());
                                      latitude = -1.5;
                                    }
                                  }}) {
    SetDesignValues(form_);
    CreateMappers(mappers_, "127.0.0.1", "");
    ClassMapper& own = *mappers_[0];
    own.Latitude = 50.93272;
    own.Longitude = 4.43579;
    own.MapLatitude = 50;
    own.MapLongitude = 5;
    own.MapRadius = 2000;
    mappers_[1]->Latitude = 52.0;
    mappers_[1]->Longitude = 6.0;
    // Makes slot 1, at 52 N 6 E, the slot whose bearings the test expects as b1 and b2.
    m_.MapperIndex = 1;
  }
  ~DeveloperTest() override { ReleaseMappers(mappers_); }

  testing::TempDir dir_;
  Files files_;
  ManualClock clock_{SystemClock().Now()};
  testing::TestServices ts_{files_, clock_, LocaleProfile::Comma()};
  RecordingTerminator terminator_;
  FormControls form_;
  MapperArray mappers_;
  SettingsMirrors m_;
  double homeX_ = 278, homeY_ = 300;
  int draws_ = 0;
  int events_ = 0;
  std::vector<MapUpdateInput> inputs_;
  DeveloperButtons buttons_;
};

// Splits on ";" and keeps empty fields. The last piece runs to the end, because npos minus from
// asks substr for the rest: "a;;b" gives "a", "", "b", and "" gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t sep = line.find(';', from);
    out.push_back(line.substr(from, sep - from));
    if (sep == std::string::npos) return out;
    from = sep + 1;
  }
}

TEST_F(DeveloperTest, GridOfStrikesGoesThroughTheShownSlotIntoTestLog) {
  testing::WriteFile(dir_ / "test.log", "an old run\r\n");
  buttons_.cmdTestCalc_Click();

  const std::string text = testing::ReadFile(dir_ / "test.log");
  std::vector<std::string> lines;
  // Every line must end in CRLF; a trailing piece without one fails the assertion.
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  // Latitude 85 down to 5, longitude -180 to 180, 10 degrees apart.
  ASSERT_EQ(lines.size(), 9u * 37u);
  ASSERT_EQ(inputs_.size(), 2u * lines.size());
  EXPECT_EQ(events_, static_cast<int>(lines.size()));

  double time = 0;
  int draw = 0;  // the fixed sequence: 0.25, 0.5, 0.75, 0, ...
  auto next = [&] { return (++draw % 4) * 0.25; };
  std::size_t i = 0;
  for (int lat = 85; lat >= 5; lat -= 10) {
    for (int lon = -180; lon <= 180; lon += 10, ++i) {
      SCOPED_TRACE(lines[i]);
      // Each point takes two draws, first for its time and then for the remote offset. The first
      // point's time is (1 + 0.25) * 22050 = 27562.5, and its remote time is 27562.5 + 10000000 +
      // 10 * 0.5 = 10027567.5.
      time += (1 + next()) * 22050;
      const MapUpdateInput& local = inputs_[2 * i];
      const MapUpdateInput& remote = inputs_[2 * i + 1];
      double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
      GreatCircleAngles(50.93272, 4.43579, lat, lon, a1, a2);
      GreatCircleAngles(52.0, 6.0, lat, lon, b1, b2);
      EXPECT_TRUE(local.local);
      EXPECT_DOUBLE_EQ(local.time, time);
      EXPECT_DOUBLE_EQ(local.direction, a1);
      EXPECT_DOUBLE_EQ(local.energy, 1000);
      EXPECT_FALSE(remote.local);
      EXPECT_DOUBLE_EQ(remote.time, time + 10000000 + 10 * next());
      EXPECT_DOUBLE_EQ(remote.direction, b1);
      // Both at this station's place on the map, as for a real pair.
      EXPECT_DOUBLE_EQ(remote.x, homeX_);
      EXPECT_DOUBLE_EQ(remote.y, homeY_);
      // In the system's number form, separated by ";".
      const LocaleProfile comma = LocaleProfile::Comma();
      const std::vector<std::string> want = {NumberText(lon, comma), NumberText(lat, comma), NumberText(a1, comma),
                                             NumberText(a2, comma),  NumberText(b1, comma),  NumberText(b2, comma),
                                             NumberText(double(2 * i + 2), comma), "-1,5"};
      EXPECT_EQ(Fields(lines[i]), want);
    }
  }
  // The grid points are plotted blue on the map, y counted from the bottom.
  double x = 0, y = 0;
  GlobeToMapXY(5, 50, 2000, 10, 45, x, y);
  // With the map centred at 5 E 50 N and a radius of 2000, this looks up the grid point at 10 E 45
  // N; Height() - y turns the upward y into the picture's row.
  EXPECT_EQ(form_.Picture4.Point(x, form_.Picture4.Height() - y), Rgb(0, 0, 255));
}

TEST_F(DeveloperTest, ForcedErrorIsReportedAndAnsweredAsEverywhere) {
  const struct {
    std::vector<int> answers;
    std::size_t reports;
    int ended;
  } cases[] = {
      {{kIgnore}, 1, 0},
      {{kRetry, kRetry, kIgnore}, 3, 0},
      {{kAbort}, 1, 1},
  };
  for (const auto& c : cases) {
    // The box, its answers and the terminator's count are shared by all cases, so each case clears
    // them first.
    ts_.box.shown.clear();
    terminator_.ended = 0;
    ts_.box.answers.assign(c.answers.begin(), c.answers.end());
    buttons_.cmdTestLineNumber_Click();
    ASSERT_EQ(ts_.box.shown.size(), c.reports);
    // Division by zero (11) in the phase "Main" of the procedure.
    EXPECT_EQ(ts_.box.shown[0].prompt.rfind("Main Error #  11 ", 0), 0u) << ts_.box.shown[0].prompt;
    EXPECT_EQ(ts_.box.shown[0].title, "Test For Line Numbers:0 Runtime Error");
    EXPECT_EQ(terminator_.ended, c.ended);
  }
}

}  // namespace
}  // namespace pv
