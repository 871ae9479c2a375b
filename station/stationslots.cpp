/*
 * Adapts the station list and the slot array in LocationState to the network's StationSlots
 * interface. Lookups and registration go to the station list, reads and marks work on a slot's
 * ClassMapper, and icon work goes to the icons and the chooser. The object keeps no state of its
 * own, so every call acts on the shared location state at once.
 */
#include "station/stationslots.h"

#include "location/mapper.h"
#include "location/stationlist.h"

namespace pv {

int16_t StationSlots::StationGet(std::string_view address) const {
  return location_.stationList->StationGet(address);
}

int16_t StationSlots::FindStation(std::string_view name, std::string_view address, double longitude,
                                  double latitude) const {
  return location_.stationList->FindStation(name, address, longitude, latitude);
}

int16_t StationSlots::Register(const std::vector<std::string>& fields, const std::string& address,
                               const std::string& connectedTo, const std::string& ownAddress) {
  // Stays -1 when StationListUpdateRemote leaves its out parameter unset.
  int16_t slot = -1;
  location_.stationList->StationListUpdateRemote(fields, address, connectedTo, ownAddress, slot);
  return slot;
}

StationSlotView StationSlots::Slot(int16_t slot) const {
  const ClassMapper& m = pv::Slot(location_.Mappers, slot);
  return StationSlotView{.address = m.sIP,
                         .remoteAddress = m.sRemoteIP,
                         .name = m.sRemoteName,
                         .longitude = m.Longitude,
                         .latitude = m.Latitude,
                         .clock = m.dClock,
                         .lastHeard = m.dLastHeared,
                         .capabilities = m.tCapability,
                         .active = m.MapperActive()};
}

void StationSlots::MarkHeard(int16_t slot, double when, std::optional<double> clock) {
  ClassMapper& m = pv::Slot(location_.Mappers, slot);
  m.dLastHeared = when;
  // Without a clock reading, the stored station clock is kept and only the heard time moves.
  if (clock) m.dClock = *clock;
}

void StationSlots::SetCapabilities(int16_t slot, uint32_t capabilities) {
  pv::Slot(location_.Mappers, slot).tCapability = capabilities;
}

void StationSlots::MarkOnline(const std::string& address, double when) {
  // Slots run from 1 to kNumberOfMappers. The first slot whose local or remote address matches is
  // marked, and an address that matches none changes nothing.
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    ClassMapper& m = pv::Slot(location_.Mappers, i);
    if (m.sIP == address || m.sRemoteIP == address) {
      m.bOnline = true;
      m.dLastHeared = when;
      return;
    }
  }
}

void StationSlots::SaveLater() { location_.stationList->StationListSaveLater(); }

void StationSlots::PlaceIcon(int16_t slot) { icons_.DrawStationOnMap(slot); }

void StationSlots::ColourIcons() { chooser_.UpdateStationColors(); }

void StationSlots::FrameOnlineIcons() { location_.stationList->DisplayStationConnectionState(); }

}  // namespace pv
