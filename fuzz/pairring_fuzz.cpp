// "pMA.dat", the ring of stored pairs kept across runs: loaded at start,
// re-located onto the map with the fixed station list as the start-up
// redraw does, and written again as at shut-down.
#include "fuzz/fuzzenv.h"
#include "fuzz/locate.h"
#include "location/pairring.h"

// The station is made before the first input: making it is not the
// reader's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)pv::fuzz::LocatorStation::Shared();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  fuzz::WriteInput(kPairRingFile, fuzz::AsText(data, size));
  fuzz::LocatorStation& st = fuzz::LocatorStation::Shared();
  LoadpMA(st.ring, st.env.files, st.env.clock);
  fuzz::Relocate(st);
  SavepMA(st.ring, st.env.files, LocaleProfile::Dot());
  return 0;
}
