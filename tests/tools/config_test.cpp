// The stand-in's configuration: the shared storm's keys, the time that
// starts its axis, and the old keys unchanged.
#include "tools/recorder/config.h"

#include <gtest/gtest.h>

#include <string>

namespace pv::recorder {
namespace {

// With no storm key, the old keys still give the local storm.
TEST(StormConfig, OldKeysStillMakeTheLocalStorm) {
  Config c;
  std::string error;
  ASSERT_TRUE(ParseConfig("source = storm\nlatitude = 48.15\nlongitude = 11.58\nrate = 4\n"
                          "seed = 9\nnoise = 20\namplitude = 24000\nref_km = 100\nmin_km = 20\n"
                          "max_km = 700\n",
                          c, error))
      << error;
  EXPECT_EQ(c.storm, StormKind::kLocal);
  EXPECT_EQ(c.latitude, 48.15);
  EXPECT_EQ(c.minKm, 20);
  EXPECT_EQ(c.maxKm, 700);
  EXPECT_EQ(c.seed, 9u);
}

// "STORM = Shared" shows that the key and its value are read whatever their case; min_km 50 above
// max_km 10 passes because the shared storm does not check the local range.
TEST(StormConfig, SharedStormTakesItsAreaEpochAndStationErrors) {
  Config c;
  std::string error;
  ASSERT_TRUE(ParseConfig("source = storm\nSTORM = Shared\nstorm_epoch = 2024-02-29T12:34:56Z\n"
                          "area_south = 46\narea_north = 54.5\narea_west = -1.25\narea_east = 15\n"
                          "strength_sigma_db = 3\nbearing_sigma = 1\nsite_quadrantal = 2.5\n"
                          "site_quadrantal_phase = -30\nsite_semicircular = 1\n"
                          "site_semicircular_phase = 200\nclock_ppm = -20\n"
                          // The local storm's range means nothing here and is not checked.
                          "min_km = 50\nmax_km = 10\n",
                          c, error))
      << error;
  EXPECT_EQ(c.storm, StormKind::kShared);
  // 2024-01-01 is 1704067200 s; 59 days on to Feb 29 add 5097600 and 12:34:56 adds 45296, giving
  // 1709210096.
  EXPECT_EQ(c.epoch, 1709210096);
  EXPECT_EQ(c.areaSouth, 46);
  EXPECT_EQ(c.areaNorth, 54.5);
  EXPECT_EQ(c.areaWest, -1.25);
  EXPECT_EQ(c.areaEast, 15);
  EXPECT_EQ(c.strengthSigmaDb, 3);
  EXPECT_EQ(c.bearingSigma, 1);
  EXPECT_EQ(c.quadrantal, 2.5);
  EXPECT_EQ(c.quadrantalPhase, -30);
  EXPECT_EQ(c.semicircular, 1);
  EXPECT_EQ(c.semicircularPhase, 200);
  EXPECT_EQ(c.clockPpm, -20);

  // With storm_epoch left out, the epoch falls back to kDefaultStormEpoch, and the station errors
  // default to zero.
  Config d;
  ASSERT_TRUE(ParseConfig("source = storm\nstorm = shared\narea_south = 46\narea_north = 54\n"
                          "area_west = 1\narea_east = 15\n",
                          d, error));
  EXPECT_EQ(d.epoch, kDefaultStormEpoch);
  EXPECT_EQ(d.bearingSigma, 0);
  EXPECT_EQ(d.clockPpm, 0);
}

// Each case must fail to parse, and its error must contain the fragment in says; SCOPED_TRACE
// names the configuration in any failure. The cases cover an unknown storm kind, a missing
// area_east, a south edge not below the north one, equal west and east edges, a latitude or
// longitude out of range, and epochs with a space for the T, no Z, Feb 29 in a year that is not a
// leap year, hour 24, a time before 1970 or a letter in the seconds.
TEST(StormConfig, RefusesWhatTwoStationsCouldReadDifferently) {
  const std::string area = "area_south = 46\narea_north = 54\narea_west = 1\narea_east = 15\n";
  const struct {
    std::string conf;
    const char* says;
  } cases[] = {
      {"storm = global\n", "storm must be local or shared"},
      {"storm = shared\narea_south = 46\narea_north = 54\narea_west = 1\n", "needs area_south"},
      {"storm = shared\narea_south = 54\narea_north = 46\narea_west = 1\narea_east = 15\n",
       "area_south < area_north"},
      {"storm = shared\narea_south = 46\narea_north = 54\narea_west = 15\narea_east = 15\n",
       "area_west < area_east"},
      {"storm = shared\n" + area + "area_north = 91\n", "\"area_north\" needs a number"},
      {"storm = shared\n" + area + "area_east = 181\n", "\"area_east\" needs a number"},
      {"storm = shared\n" + area + "storm_epoch = 2025-06-01 12:00:00Z\n", "storm_epoch needs"},
      {"storm = shared\n" + area + "storm_epoch = 2025-06-01T12:00:00\n", "storm_epoch needs"},
      {"storm = shared\n" + area + "storm_epoch = 2025-02-29T12:00:00Z\n", "storm_epoch needs"},
      {"storm = shared\n" + area + "storm_epoch = 2025-06-01T24:00:00Z\n", "storm_epoch needs"},
      {"storm = shared\n" + area + "storm_epoch = 1969-12-31T23:59:59Z\n", "storm_epoch needs"},
      {"storm = shared\n" + area + "storm_epoch = 2025-06-01T12:00:0xZ\n", "storm_epoch needs"},
      {"storm = shared\n" + area + "bearing_sigma = -1\n", "\"bearing_sigma\" needs"},
      {"storm = shared\n" + area + "clock_ppm = 2000\n", "\"clock_ppm\" needs"},
      {"storm = shared\n" + area + "site_quadrantal = 50\n", "\"site_quadrantal\" needs"},
      {"storm = shared\n" + area + "strength_sigma_db = nan\n", "\"strength_sigma_db\" needs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    Config cfg;
    std::string error;
    // Every case is parsed as a storm source, so the shared-storm keys are checked.
    EXPECT_FALSE(ParseConfig("source = storm\n" + c.conf, cfg, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// Epochs from 1970 through 2199-12-31T23:59:59Z parse; year 2200, a signed year and second 60 are
// refused.
TEST(StormConfig, EpochIsReadAsUtc) {
  const struct {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-01-01T00:00:00Z", 1735689600},
      {"2024-02-29T12:34:56Z", 1709210096},
      {"2199-12-31T23:59:59Z", 7258118399},
  };
  for (const auto& c : cases) {
    // Starting at -1 lets a successful parse that leaves s unwritten fail the equality check.
    int64_t s = -1;
    EXPECT_TRUE(ParseUtc(c.text, s)) << c.text;
    EXPECT_EQ(s, c.seconds) << c.text;
  }
  int64_t s = 0;
  EXPECT_FALSE(ParseUtc("2200-01-01T00:00:00Z", s));
  EXPECT_FALSE(ParseUtc("+025-01-01T00:00:00Z", s));
  EXPECT_FALSE(ParseUtc("2025-01-01T00:00:60Z", s));
}

}  // namespace
}  // namespace pv::recorder
