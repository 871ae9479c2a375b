/*
 * Creates, checks and releases the 101 station slots of a MapperArray, and sets up each slot with
 * its owned correlator and identity calibration table. Slot gives checked access that raises
 * instead of indexing out of range or through an empty pointer.
 */
#include "location/mapper.h"

#include "platform/vberror.h"

namespace pv {

ClassMapper::ClassMapper() : Corr(std::make_unique<ClassCorrelator>()) {
  // The correlator gets a back pointer to its owning slot.
  Corr->Parent = this;
  for (int i = 0; i < kCalibrationSize; ++i) {
    pS[static_cast<size_t>(i)] = static_cast<float>(10 * i);
    pD[static_cast<size_t>(i)] = static_cast<float>(10 * i);
  }
  // Only 18 pairs are in use, so entry 18 (180) is filled but ignored.
  pSDCount = 18;
}

ClassMapper::~ClassMapper() {
  // The correlator must not outlive the slot it points back to.
  Corr.reset();
}

bool ClassMapper::HearedFromSince(double minutes, double now) const {
  // Day counts times 1440 give minutes: a gap of 0.01 day is 14.4 minutes, which passes a
  // 15-minute limit.
  return (now - dLastHeared) * 1440.0 < minutes;
}

void CreateMappers(MapperArray& mappers, std::string_view slot0Address,
                   std::string_view mapFilename) {
  // The loop runs to kNumberOfMappers inclusive, because the array holds kNumberOfMappers + 1
  // slots.
  for (int i = 0; i <= kNumberOfMappers; ++i) {
    auto m = std::make_unique<ClassMapper>();
    m->sLocalName = "Station " + std::to_string(i + 1);
    m->pSDdat = "pSD" + std::to_string(i) + ".dat";
    m->RemoteX = 0.0;
    m->RemoteY = 0.0;
    m->sIP = i == 0 ? std::string(slot0Address) : std::string();
    m->MapFilenamePicture4 = std::string(mapFilename);
    m->MapperIndex = static_cast<int16_t>(i);
    mappers[static_cast<size_t>(i)] = std::move(m);
  }
}

void ReleaseMappers(MapperArray& mappers) {
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    auto& m = mappers[static_cast<size_t>(i)];
    if (m) m->Corr.reset();
    m.reset();
  }
  mappers[0].reset();
}

ClassMapper& Slot(MapperArray& mappers, long i) {
  // The range check comes first, so a bad index never reaches the array.
  if (i < 0 || i > kNumberOfMappers) Raise(kErrSubscript);
  if (!mappers[static_cast<std::size_t>(i)]) Raise(kErrObjectNotSet);
  return *mappers[static_cast<std::size_t>(i)];
}

const ClassMapper& Slot(const MapperArray& mappers, long i) {
  if (i < 0 || i > kNumberOfMappers) Raise(kErrSubscript);
  if (!mappers[static_cast<std::size_t>(i)]) Raise(kErrObjectNotSet);
  return *mappers[static_cast<std::size_t>(i)];
}

}  // namespace pv
