/*
 * Writes site-learning results into the stations' slots and files and can take the last such write
 * back. ApplySiteLearning copies each replaced table into its slot and saves it. It also records
 * the slot's prior state in LearnedTables::undo and remembers the written table in
 * LearnedTables::written, then arms the undo. UndoSiteLearning replays the undo entries and
 * restores the remembered tables. HandMade and SiteLearnInputOf compare the slots' current tables
 * against that memory, so a slot counts as learned only while its table and position still match
 * what was written.
 */
#include "location/learnedtables.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/locale.h"

namespace pv {

namespace {

// Tables read back from their files carry 7 significant digits.
constexpr double kSameTable = 1e-3;

// Remember keeps at most one entry per slot, so the first match is the only one.
const LearnedTables::Written* WrittenFor(const LearnedTables& learned, int16_t slot) {
  for (const LearnedTables::Written& w : learned.written)
    if (w.slot == slot) return &w;
  return nullptr;
}

// Drops every entry for the slot, then appends `w` if present; passing nullopt just forgets the
// slot.
void Remember(LearnedTables& learned, int16_t slot,
              const std::optional<LearnedTables::Written>& w) {
  auto& list = learned.written;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [slot](const LearnedTables::Written& x) { return x.slot == slot; }),
             list.end());
  if (w) list.push_back(*w);
}

// Returns null for a slot outside 0 to kNumberOfMappers, or for one that is empty.
ClassMapper* SlotOrNull(MapperArray& mappers, int16_t slot) {
  if (slot < 0 || slot > kNumberOfMappers) return nullptr;
  return mappers[static_cast<std::size_t>(slot)].get();
}

}  // namespace

bool HandMade(const LearnedTables& learned, const ClassMapper& m, double correctionAngle) {
  const CalibrationTable now = CalibrationTable::Of(m, correctionAngle);
  // A table that corrects nothing is never hand-made, whether remembered or not.
  if (now.CorrectsNothing()) return false;
  const LearnedTables::Written* w = WrittenFor(learned, m.MapperIndex);
  // Position must match exactly, while the table only needs to match within kSameTable, since
  // tables read back from file lose digits.
  return w == nullptr || w->latitude != m.Latitude || w->longitude != m.Longitude ||
         !now.SameAs(w->table, kSameTable);
}

SiteLearnInput SiteLearnInputOf(const MapperArray& mappers, const PairRing& ring,
                                std::span<const int16_t> listenedSlots, double localCorrectionAngle,
                                double angularSeparation, const LearnedTables& learned) {
  const auto station = [&](const ClassMapper& m, double angle) {
    SiteLearnStation s;
    s.slot = m.MapperIndex;
    // An empty remote name falls back to the local name.
    s.name = m.sRemoteName.empty() ? m.sLocalName : m.sRemoteName;
    s.latitude = m.Latitude;
    s.longitude = m.Longitude;
    s.current = CalibrationTable::Of(m, angle);
    s.handMade = HandMade(learned, m, angle);
    return s;
  };
  SiteLearnInput in;
  in.ring = &ring;
  in.angularSeparation = angularSeparation;
  // Slot 0 uses the station's own angle instead of its dCorrectionAngle; an empty slot 0 leaves
  // `home` default.
  if (mappers[0]) in.home = station(*mappers[0], localCorrectionAngle);
  std::vector<int16_t> seen;
  for (int16_t slot : listenedSlots) {
    if (slot < 1 || slot > kNumberOfMappers || !mappers[static_cast<std::size_t>(slot)]) continue;
    // Duplicates are dropped and order is kept, e.g. listened slots 3, 0, 3, 7, 200 yield 3 and 7.
    if (std::find(seen.begin(), seen.end(), slot) != seen.end()) continue;
    seen.push_back(slot);
    const ClassMapper& m = *mappers[static_cast<std::size_t>(slot)];
    in.listened.push_back(station(m, m.dCorrectionAngle));
  }
  return in;
}

std::vector<int16_t> ApplySiteLearning(const SiteLearnResult& result, MapperArray& mappers,
                                       LearnedTables& learned, const Files& files,
                                       const LocaleProfile& locale) {
  std::vector<int16_t> out;
  if (!result.learned) return out;
  // Undo entries are collected aside and replace learned.undo only if something was written, so an
  // empty result keeps the previous undo.
  std::vector<LearnedTables::Before> undo;
  for (const SiteCorrection& c : result.stations) {
    if (!c.replace) continue;
    ClassMapper* m = SlotOrNull(mappers, c.station.slot);
    if (m == nullptr) continue;
    LearnedTables::Before before;
    before.slot = c.station.slot;
    before.latitude = m->Latitude;
    before.longitude = m->Longitude;
    before.file = m->pSDdat;
    // The angle the learning was given: for slot 0 the station's own
    // setting, which the slot mirrors.
    before.table = CalibrationTable::Of(*m, c.station.current.correctionAngle);
    // The earlier memory for the slot is kept so that undo can restore it.
    if (const LearnedTables::Written* w = WrittenFor(learned, c.station.slot)) before.written = *w;
    undo.push_back(before);

    c.learned.CopyTo(*m);
    // The dirty flag is set before Save so that the learned table is written to the slot's file.
    m->bSDDirty = true;
    m->Save(files, locale);
    Remember(learned, c.station.slot,
             LearnedTables::Written{c.station.slot, m->Latitude, m->Longitude, c.learned});
    out.push_back(c.station.slot);
  }
  if (!out.empty()) {
    learned.undo = std::move(undo);
    learned.undoArmed = true;
  }
  return out;
}

std::vector<int16_t> UndoSiteLearning(MapperArray& mappers, LearnedTables& learned,
                                      const Files& files, const LocaleProfile& locale) {
  std::vector<int16_t> out;
  if (!learned.undoArmed) return out;
  for (const LearnedTables::Before& b : learned.undo) {
    ClassMapper* m = SlotOrNull(mappers, b.slot);
    // The slot has taken another station since: its calibration is not
    // the one kept.
    if (m == nullptr || m->Latitude != b.latitude || m->Longitude != b.longitude ||
        m->pSDdat != b.file)
      continue;
    b.table.CopyTo(*m);
    // Marked changed (as the learning left it), so the file gets the old
    // table back.
    m->bSDDirty = true;
    m->Save(files, locale);
    // Restores the memory as it was, or forgets the slot if nothing had been written there before.
    Remember(learned, b.slot, b.written);
    out.push_back(b.slot);
  }
  // undoArmed stays set, so a second call restores the same tables again.
  return out;
}

}  // namespace pv
