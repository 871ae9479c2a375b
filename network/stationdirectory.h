#pragma once
// What the network needs of the station list and its slots, and nothing
// more: the network registers the peers that announce themselves, marks
// stations heard and online, reads a slot's address, name, position,
// clock figure, capabilities and activity, and asks for the stations'
// icons to be placed and coloured. The station answers it from its slots;
// a test answers it from a table of its own.
//
// Slot 0 is this station, 1 to kListedStations the stations of the list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// A copy of what the network reads of one slot.
struct StationSlotView {
  std::string address;        // where the station is reached ("" or "0.0.0.0": nowhere)
  std::string remoteAddress;  // the numeric address of a station listed by its host name
  std::string name;
  double longitude = 0.0;
  double latitude = 0.0;
  double clock = 0.0;      // the clock figure the station announced
  double lastHeard = 0.0;  // day count
  uint32_t capabilities = 0;
  bool active = false;  // the slot holds a station

  // Heard less than `minutes` before `now` (day counts).
  bool HeardWithin(double minutes, double now) const { return (now - lastHeard) * 1440.0 < minutes; }
};

class StationDirectory {
 public:
  virtual ~StationDirectory() = default;

  // The first listed slot that knows the address (as its address or its
  // numeric address, blanks trimmed); 0 for none.
  virtual int16_t StationGet(std::string_view address) const = 0;
  // The first listed slot that is active and matches by name, address or
  // position; -1 for none.
  virtual int16_t FindStation(std::string_view name, std::string_view address, double longitude,
                              double latitude) const = 0;
  // Registers a peer from its announcement (fields[1] name, fields[2]
  // longitude, fields[3] latitude); `address` is the peer's numeric
  // address, `connectedTo` the host this station connected to (empty for a
  // peer that connected to us), `ownAddress` this station's address on that
  // connection. The slot updated or taken; outside 1 to kListedStations for
  // none or a refused claim.
  virtual int16_t Register(const std::vector<std::string>& fields, const std::string& address,
                           const std::string& connectedTo, const std::string& ownAddress) = 0;
  // What the network reads of a slot; an index outside the slots raises 9.
  virtual StationSlotView Slot(int16_t slot) const = 0;

  // The station was heard at `when`; with a clock figure, it announced
  // that too.
  virtual void MarkHeard(int16_t slot, double when, std::optional<double> clock) = 0;
  virtual void SetCapabilities(int16_t slot, uint32_t capabilities) = 0;
  // A served peer from `address` is connected: the first listed slot with
  // that address (or numeric address) is online and heard at `when`.
  virtual void MarkOnline(const std::string& address, double when) = 0;
  // The station list is written by the next save round.
  virtual void SaveLater() = 0;

  // The map: places a slot's icon, colours the icons by the client
  // sockets' states, and frames the icons of the stations online since the
  // last call (then forgets them).
  virtual void PlaceIcon(int16_t slot) = 0;
  virtual void ColourIcons() = 0;
  virtual void FrameOnlineIcons() = 0;
};

}  // namespace pv
