// A calibration table file (the folder "pSD", or the undo copies): read
// into a slot, asked for the true bearing of measured ones all round the
// circle, bent by a drag on the map and written again as the drag's undo
// copy; then read into this
// station's and a listened station's slot, with which the map's
// re-location calibrates a fixed set of stored pairs.
#include <string>

#include "fuzz/fuzzenv.h"
#include "fuzz/locate.h"
#include "location/calibration.h"

// The station is made before the first input: making it is not the
// reader's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)pv::fuzz::LocatorStation::Shared();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  fuzz::WriteInput(kRemoteUndoFile, fuzz::AsText(data, size));
  fuzz::LocatorStation& st = fuzz::LocatorStation::Shared();
  const Files& files = st.env.files;
  ClassMapper m;
  m.pSD_Restore(kRemoteUndoFile, files);
  for (float bearing = -10.0f; bearing <= 370.0f; bearing += 2.5f) (void)m.DestinToSource(bearing);
  double offset = 0;
  m.UpdatepSD(97.0, 0.0, 4.5, offset);
  m.pSD_Backup(kLocalUndoFile, files, LocaleProfile::Dot());
  m.pSD_Backup(kLocalUndoFile, files, LocaleProfile::Comma());

  st.Mappers[0]->pSD_Restore(kRemoteUndoFile, files);
  st.Mappers[1]->pSD_Restore(kRemoteUndoFile, files);
  fuzz::StoreFixedPairs(st);
  fuzz::Relocate(st);
  return 0;
}
