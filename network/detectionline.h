#pragma once
// A peer's detection line taken apart: the reader every received
// detection goes through before the station hands it on.
//
//   date,direction,sample clock,energy,ms,latitude,longitude,name + CR
//
// A reader of the line decides how far the line is usable: a line that is
// no detection ends the block it came in; a line whose time cannot be read
// is still shown, then ends the block; a line whose sender fields are bad is
// handed on, then ends the block.
#include <string_view>

#include "network/protocol.h"
#include "platform/locale.h"

namespace pv {

struct ReceivedDetection {
  double remoteTime = 0;  // the peer's wall clock at the pulse (day count; 0 when unreadable)
  double direction = 0;   // degrees, as the peer sent it
  double energy = 0;      // dB
  // The time base of the pairing: the peer's sample clock, or with
  // "RTClock" its milliseconds / 10. False when the field holds no finite
  // number.
  bool timeValid = false;
  double time = 0;
  // The last four fields: the sender's own position and name.
  enum class Sender {
    kNone,     // the line does not carry them
    kValid,    // `sender` holds the name, longitude and latitude
    kInvalid,  // they are there but fail the station checks
  };
  Sender senderFields = Sender::kNone;
  StationAnnouncement sender;
};

// Whether a line has the shape of a detection line: it starts with "2" and
// has equal characters at positions 5 and 8 and at 14 and 17 (counted from
// 1; a position beyond the end counts as the same "no character").
bool IsDetectionLine(std::string_view line);

// Reads a line of that shape. False when it is no detection: fewer than
// five fields, or a direction or energy that is not a number a double can
// hold. With `rtClock` the time is the ms field / 10, else the sample
// clock field. Never raises.
bool ParseDetectionLine(std::string_view line, bool rtClock, const LocaleProfile& locale,
                        ReceivedDetection& out);

}  // namespace pv
