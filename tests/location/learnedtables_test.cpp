// What the site learning writes: the three slots' tables and angles in
// memory and in their files, the one-level undo, and which calibrations
// count as the operator's.
#include "location/learnedtables.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "location/calibration.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "support/sitering.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::SiteError;
using testing::SiteErrors;

// Station A in slot 0, B in slot 1, C in slot 2 (slots 3 to 100 empty of
// stations), each with its calibration file in "pSD" and identity tables.
class LearnedTablesTest : public ::testing::Test {
 protected:
  LearnedTablesTest() : files(dir.path()) {
    files.MkDir(kCalibrationFolder);
    CreateMappers(mappers, "", "");
    const std::array<testing::SitePlace, 3> at = {testing::kSiteA, testing::kSiteB,
                                                  testing::kSiteC};
    const char* names[] = {"Station A", "Station B", "Station C"};
    for (std::size_t i = 0; i < 3; ++i) {
      mappers[i]->Latitude = at[i].lat;
      mappers[i]->Longitude = at[i].lon;
      mappers[i]->sRemoteName = names[i];
    }
    LoadCalibrationTables(mappers, files);
  }

  // The station's own angle is its slot's.
  SiteLearnInput Input() {
    const int16_t listened[] = {1, 2};
    return SiteLearnInputOf(mappers, ring, listened, mappers[0]->dCorrectionAngle, 10.0, learned);
  }

  // A learning of a storm in which A has a site error.
  SiteLearnResult LearnA(const SiteError& error) {
    ring = testing::SiteRing({500, 1.0, 0.0, SiteErrors{error, {}, {}}});
    return LearnSiteErrors(Input());
  }

  std::string FileOf(int slot) {
    return files.ReadAll(mappers[static_cast<std::size_t>(slot)]->pSDdat);
  }

  testing::TempDir dir;
  Files files;
  MapperArray mappers;
  PairRing ring;
  LearnedTables learned;
};

TEST_F(LearnedTablesTest, WritesTheLearnedTableAndAngleIntoTheSlotAndItsFile) {
  const SiteLearnResult r = LearnA({1.5, 4, 30});
  ASSERT_TRUE(r.learned) << r.why;
  const std::vector<int16_t> written =
      ApplySiteLearning(r, mappers, learned, files, LocaleProfile::Dot());
  EXPECT_EQ(written, std::vector<int16_t>{0});
  const ClassMapper& a = *mappers[0];
  EXPECT_TRUE(CalibrationTable::Of(a, a.dCorrectionAngle).SameAs(r.stations[0].learned, 0.0));
  EXPECT_NEAR(a.dCorrectionAngle, -1.5, 0.2);
  EXPECT_TRUE(a.bSDDirty);
  // The file the slot reads at the next start, in the table format.
  EXPECT_EQ(a.pSDdat, std::string(".\\pSD\\") + a.pSDFilename());
  EXPECT_EQ(FileOf(0), CalibrationFileText(a, LocaleProfile::Dot()));
  // The clean stations' slots and files are not touched.
  EXPECT_FALSE(mappers[1]->bSDDirty);
  EXPECT_FALSE(files.FileExists(mappers[1]->pSDdat));
  EXPECT_TRUE(learned.undoArmed);
}

TEST_F(LearnedTablesTest, UndoPutsBackTheCalibrationsBeforeTheLearning) {
  // A's calibration before: a hand-made table and angle, saved.
  ClassMapper& a = *mappers[0];
  a.pD[4] += 2.0f;
  a.dCorrectionAngle = 0.7;
  a.bSDDirty = true;
  a.Save(files, LocaleProfile::Dot());
  const std::string fileBefore = FileOf(0);
  const CalibrationTable before = CalibrationTable::Of(a, 0.7);

  const SiteLearnResult learnedA = LearnA({1.5, 4, 30});
  ASSERT_TRUE(learnedA.stations[0].station.handMade);
  ASSERT_TRUE(learnedA.learned) << learnedA.why;
  ASSERT_EQ(ApplySiteLearning(learnedA, mappers, learned, files, LocaleProfile::Dot()),
            std::vector<int16_t>{0});
  ASSERT_NE(FileOf(0), fileBefore);

  for (int twice = 0; twice < 2; ++twice) {
    SCOPED_TRACE(twice);
    EXPECT_EQ(UndoSiteLearning(mappers, learned, files, LocaleProfile::Dot()),
              std::vector<int16_t>{0});
    EXPECT_TRUE(CalibrationTable::Of(a, a.dCorrectionAngle).SameAs(before, 0.0));
    EXPECT_EQ(FileOf(0), fileBefore);
    // The operator's work again.
    EXPECT_TRUE(HandMade(learned, a, a.dCorrectionAngle));
  }
}

TEST_F(LearnedTablesTest, UndoLeavesAloneWhatIsNotTheLearningsToTakeBack) {
  const SiteLearnResult r = LearnA({0, 4, 30});
  ASSERT_TRUE(r.learned) << r.why;

  // A drag after the learning took the one level of undo.
  ApplySiteLearning(r, mappers, learned, files, LocaleProfile::Dot());
  ForgetSiteLearningUndo(learned);
  const CalibrationTable afterDrag =
      CalibrationTable::Of(*mappers[0], mappers[0]->dCorrectionAngle);
  EXPECT_TRUE(UndoSiteLearning(mappers, learned, files, LocaleProfile::Dot()).empty());
  EXPECT_TRUE(
      CalibrationTable::Of(*mappers[0], mappers[0]->dCorrectionAngle).SameAs(afterDrag, 0.0));

  // The slot holds another station since.
  ApplySiteLearning(r, mappers, learned, files, LocaleProfile::Dot());
  mappers[0]->Latitude += 1.0;
  EXPECT_TRUE(UndoSiteLearning(mappers, learned, files, LocaleProfile::Dot()).empty());

  // A learning that writes nothing leaves the undo as it was.
  mappers[0]->Latitude -= 1.0;
  LearnedTables before = learned;
  SiteLearnResult nothing = r;
  nothing.learned = false;
  EXPECT_TRUE(ApplySiteLearning(nothing, mappers, learned, files, LocaleProfile::Dot()).empty());
  EXPECT_EQ(learned.undo.size(), before.undo.size());
  EXPECT_EQ(learned.undoArmed, before.undoArmed);
}

TEST_F(LearnedTablesTest, AHandMadeCalibrationCorrectsSomethingAndIsNotTheLearnedOne) {
  ClassMapper& a = *mappers[0];
  EXPECT_FALSE(HandMade(learned, a, 0.0)) << "identity";
  EXPECT_TRUE(HandMade(learned, a, 0.5)) << "an angle";
  a.pD[3] += 1.0f;
  EXPECT_TRUE(HandMade(learned, a, 0.0)) << "a bent table";

  LoadCalibrationTables(mappers, files);
  const SiteLearnResult r = LearnA({0, 4, 30});
  ApplySiteLearning(r, mappers, learned, files, LocaleProfile::Dot());
  EXPECT_FALSE(HandMade(learned, a, a.dCorrectionAngle)) << "as learned";
  // Read back from its file (7 digits) it is still the learned one.
  ClassMapper reread;
  reread.MapperIndex = 0;
  reread.Latitude = a.Latitude;
  reread.Longitude = a.Longitude;
  reread.pSD_Restore(a.pSDdat, files);
  EXPECT_FALSE(HandMade(learned, reread, a.dCorrectionAngle)) << "read back";
  // A drag on it makes it the operator's.
  double angle = a.dCorrectionAngle;
  a.UpdatepSD(45.0, 0.0, 1.0, angle);
  EXPECT_TRUE(HandMade(learned, a, angle)) << "dragged";
}

TEST_F(LearnedTablesTest, TheInputTakesTheListenedSlotsOnceEach) {
  struct Case {
    const char* name;
    std::vector<int16_t> tags;
    std::vector<int16_t> listened;
  };
  const Case cases[] = {
      {"two", {1, 2}, {1, 2}},
      {"in their order", {2, 1}, {2, 1}},
      {"one twice", {1, 1}, {1}},
      {"an untagged socket and slot 0", {0, 2}, {2}},
      {"outside the slots", {-1, 101}, {}},
  };
  mappers[1]->dCorrectionAngle = 1.25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SiteLearnInput in = SiteLearnInputOf(mappers, ring, c.tags, 0.5, 12.0, learned);
    std::vector<int16_t> got;
    for (const SiteLearnStation& s : in.listened) got.push_back(s.slot);
    EXPECT_EQ(got, c.listened);
    EXPECT_EQ(in.home.slot, 0);
    EXPECT_EQ(in.home.name, "Station A");
    EXPECT_EQ(in.home.current.correctionAngle, 0.5);
    EXPECT_TRUE(in.home.handMade);
    EXPECT_EQ(in.angularSeparation, 12.0);
    for (const SiteLearnStation& s : in.listened) {
      const ClassMapper& m = *mappers[static_cast<std::size_t>(s.slot)];
      EXPECT_EQ(s.latitude, m.Latitude);
      EXPECT_EQ(s.current.correctionAngle, m.dCorrectionAngle);
      EXPECT_EQ(s.handMade, s.slot == 1);
    }
  }
}

}  // namespace
}  // namespace pv
