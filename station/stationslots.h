#pragma once
// The network's view of the station list (network/stationdirectory.h),
// answered from the station's slots, its station list and the map's icons.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "location/icons.h"
#include "network/stationdirectory.h"
#include "station/stationchooser.h"
#include "station/stationstate.h"

namespace pv {

class StationSlots final : public StationDirectory {
 public:
  // `chooser` colours the icons by the client sockets' states.
  StationSlots(LocationState& location, StationIcons& icons, StationChooser& chooser)
      : location_(location), icons_(icons), chooser_(chooser) {}

  int16_t StationGet(std::string_view address) const override;
  int16_t FindStation(std::string_view name, std::string_view address, double longitude,
                      double latitude) const override;
  int16_t Register(const std::vector<std::string>& fields, const std::string& address,
                   const std::string& connectedTo, const std::string& ownAddress) override;
  StationSlotView Slot(int16_t slot) const override;
  void MarkHeard(int16_t slot, double when, std::optional<double> clock) override;
  void SetCapabilities(int16_t slot, uint32_t capabilities) override;
  void MarkOnline(const std::string& address, double when) override;
  void SaveLater() override;
  void PlaceIcon(int16_t slot) override;
  void ColourIcons() override;
  void FrameOnlineIcons() override;

 private:
  LocationState& location_;
  StationIcons& icons_;
  StationChooser& chooser_;
};

}  // namespace pv
