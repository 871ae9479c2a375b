/*
 * Checks a new slot's defaults, how a correlator's pre-drift is set and then stepped, how the
 * whole slot array is created and released, and the window test for when a slot was last heard.
 * Each test builds its own objects, so no state is shared between them.
 */
#include "location/mapper.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace pv {
namespace {

TEST(Mapper, NewSlotIsInactiveWithIdentityTableAndOwnCorrelator) {
  ClassMapper m;
  EXPECT_FALSE(m.MapperActive());
  EXPECT_EQ(m.pSDCount, 18);
  for (int i = 0; i < ClassMapper::kCalibrationSize; ++i) {
    EXPECT_EQ(m.pS[static_cast<size_t>(i)], 10.0f * static_cast<float>(i)) << i;
    EXPECT_EQ(m.pD[static_cast<size_t>(i)], 10.0f * static_cast<float>(i)) << i;
  }
  EXPECT_EQ(m.lCorrelatedPlottedCount, 0);
  ASSERT_NE(m.Corr, nullptr);
  EXPECT_EQ(m.Corr->Parent, &m);
  EXPECT_EQ(m.Corr->TOAMedian.Size(), 10);
  EXPECT_EQ(m.Corr->Median.Size(), 5);
  // Giving the slot a remote x position is enough to make it active.
  m.RemoteX = 12.5;
  EXPECT_TRUE(m.MapperActive());
}

TEST(Mapper, PreDriftIsSetAndStepped) {
  ClassCorrelator c;
  c.SetPreDrift(-250.0);
  // Two steps of 1000 take -250 to -230, so each step here adds 10.
  c.UpdatePreDrift(1000.0);
  c.UpdatePreDrift(1000.0);
  EXPECT_DOUBLE_EQ(c.dPreDrift, -230.0);
  c.SetPreDrift(7.0);
  EXPECT_DOUBLE_EQ(c.dPreDrift, 7.0);
}

TEST(Mapper, CreateLabelsEverySlotAndReleaseEmptiesTheArray) {
  MapperArray mappers;
  CreateMappers(mappers, "host.example.org", "MAP_2000.BMP");
  // The loop includes kNumberOfMappers, so the array has one slot more than that count; slot 100
  // is "Station 101", and only slot 0 gets the host name.
  for (int i = 0; i <= kNumberOfMappers; ++i) {
    const ClassMapper& m = *mappers[static_cast<size_t>(i)];
    EXPECT_EQ(m.MapperIndex, i);
    EXPECT_EQ(m.sLocalName, "Station " + std::to_string(i + 1));
    EXPECT_EQ(m.pSDdat, "pSD" + std::to_string(i) + ".dat");
    EXPECT_EQ(m.MapFilenamePicture4, "MAP_2000.BMP");
    EXPECT_FALSE(m.MapperActive());
    EXPECT_EQ(m.sIP, i == 0 ? "host.example.org" : "");
    EXPECT_EQ(m.Corr->Parent, &m);
  }
  EXPECT_EQ(mappers[0]->sLocalName, "Station 1");
  EXPECT_EQ(mappers[100]->sLocalName, "Station 101");
  ReleaseMappers(mappers);
  for (const auto& m : mappers) EXPECT_EQ(m, nullptr);
}

TEST(Mapper, HearedFromSinceIsStrictlyInsideTheWindow) {
  const double now = MakeDate(2026, 12, 13, 12, 0, 0);
  struct Case {
    int minutesAgo, secondsAgo;
    double window;
    bool heard;
  } cases[] = {
      {25, 1, 25, false},
      {24, 59, 25, true},
      {0, 0, 25, true},
      {30, 0, 30, false},
      {29, 59, 30, true},
      {-5, 0, 25, true},  // a clock set back: heard "in the future" counts as heard
  };
  for (const Case& c : cases) {
    ClassMapper m;
    // Times are in days, so the offset in seconds is divided by 86400. For example, 24:59 ago is
    // 1499 s, inside a 25-minute window, while exactly 30:00 in a 30-minute window is not heard.
    m.dLastHeared = now - (c.minutesAgo * 60 + c.secondsAgo) / 86400.0;
    EXPECT_EQ(m.HearedFromSince(c.window, now), c.heard)
        << c.minutesAgo << ":" << c.secondsAgo << " window " << c.window;
  }
}

}  // namespace
}  // namespace pv
