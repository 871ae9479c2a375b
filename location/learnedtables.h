#pragma once
// Where the site learning's result goes: the calibration tables and
// correction angles of this station's slot and of the two listened slots,
// written through the slots' own table code into their files in "pSD", in
// the same format as a drag calibration writes them; and the one-level
// "Undo" of the last learning.
//
// Hand-made or learned. The station remembers, per slot, the calibration
// that learning wrote last (with the station's position, since a slot can
// change stations). A calibration is hand-made when it corrects something
// (a pair off the diagonal or an angle other than 0) and is not that
// remembered one: a drag, a "Reset" or an edited file after a learning
// makes it the operator's again. The memory lasts while the program runs,
// so after a restart a learned table counts as hand-made: the next learning
// then replaces it only when it does better on held-out strikes, which
// errs towards keeping it.
//
// Undo. "Undo" takes back the last calibration change, a drag's or a
// learning's, one level. A learning that writes keeps each written slot's
// calibration as it was before (table and angle) and arms the
// undo; a drag disarms it, so that "Undo" then takes back the drag with
// its own copies ("Local_pSD.dat", "Remote_pSD.dat"). Taking back a
// learning puts the kept calibrations back into their slots and files; as
// with a drag, a second "Undo" does the same again. A slot that holds
// another station by then is left alone.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "location/calibration.h"
#include "location/mapper.h"
#include "location/sitelearn.h"

namespace pv {

class Files;
struct LocaleProfile;

struct LearnedTables {
  // A calibration learning wrote into a slot.
  struct Written {
    int16_t slot = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    CalibrationTable table;
  };
  // A slot's calibration before the last learning wrote it.
  struct Before {
    int16_t slot = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    std::string file;  // the slot's pSDdat then
    CalibrationTable table;
    std::optional<Written> written;  // what learning had written there before
  };

  std::vector<Written> written;  // the last learning's calibration per slot
  std::vector<Before> undo;      // the last learning that wrote, to take back
  bool undoArmed = false;        // "Undo" takes back that learning
};

// The slot's calibration (with its correction angle, for slot 0 the
// station's LocalCorrectionAngle) is the operator's.
bool HandMade(const LearnedTables& learned, const ClassMapper& m, double correctionAngle);

// The learning input of this station: slot 0 and the listened slots (the
// slots the client sockets' tags name, 1 to 100, each once, in the order
// given; 0 or a slot that does not exist is no listened station), with
// names, positions, calibrations and whether these are hand-made.
SiteLearnInput SiteLearnInputOf(const MapperArray& mappers, const PairRing& ring,
                                std::span<const int16_t> listenedSlots, double localCorrectionAngle,
                                double angularSeparation, const LearnedTables& learned);

// Writes a learning's result: every station it replaces gets the learned
// table and correction angle in its slot, is marked changed and saved to
// its file; its calibration before is kept for "Undo", which the learning
// arms. A result that replaces nothing changes nothing, the undo included.
// Returns the slots written: the caller shows their angles and keeps them
// (slot 0's in the setting LocalCorrectionAngle, the others' in the
// station list) and redraws the map.
std::vector<int16_t> ApplySiteLearning(const SiteLearnResult& result, MapperArray& mappers,
                                       LearnedTables& learned, const Files& files,
                                       const LocaleProfile& locale);

// "Undo" when it takes back a learning: puts back the calibrations kept
// and saves them. Returns the slots restored, as ApplySiteLearning does.
std::vector<int16_t> UndoSiteLearning(MapperArray& mappers, LearnedTables& learned,
                                      const Files& files, const LocaleProfile& locale);

// A drag calibration took the one level of undo.
inline void ForgetSiteLearningUndo(LearnedTables& learned) { learned.undoArmed = false; }

}  // namespace pv
