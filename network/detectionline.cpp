#include "network/detectionline.h"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/datetext.h"
#include "core/text.h"
#include "platform/vberror.h"

namespace pv {

namespace {

// The character at a 1-based position, or 0 beyond the end, so that short
// lines compare equal there.
char At1(std::string_view line, std::size_t pos) { return pos <= line.size() ? line[pos - 1] : '\0'; }

// The pairing's time base from the line's fields; false for a number too
// large for a double or one that is not finite.
bool ReadTime(std::span<const std::string_view> fields, bool rtClock, double& time) {
  try {
    if (rtClock) {
      const std::string_view rest = fields[4];
      time = Val(rest.substr(0, rest.find(','))) / 10;
    } else {
      time = Val(fields[2]);
    }
  } catch (const VbError&) {
    return false;
  }
  return std::isfinite(time);
}

}  // namespace

bool IsDetectionLine(std::string_view line) {
  return !line.empty() && line[0] == '2' && At1(line, 5) == At1(line, 8) && At1(line, 14) == At1(line, 17);
}

bool ParseDetectionLine(std::string_view line, bool rtClock, const LocaleProfile& locale,
                        ReceivedDetection& out) {
  // The fields are read where they stand in the line.
  std::array<std::string_view, 5> fields;
  int n = 0;
  if (!MatchPattern(line, "*,*,*,*,*", fields, n)) return false;
  ReceivedDetection d;
  d.remoteTime = ParseDateText(fields[0], locale);
  if (!TryValDot(fields[1], d.direction) || !TryValDot(fields[3], d.energy)) return false;
  d.timeValid = ReadTime(fields, rtClock, d.time);
  if (!d.timeValid) d.time = 0;
  // The sender's record is split as the line was, by the same code; its
  // checks take the fields as a list of texts.
  std::array<std::string_view, 5> tailFields;
  if (MatchPattern(fields[4], "*,*,*,*", tailFields, n)) {
    const std::vector<std::string> tail(tailFields.begin(), tailFields.end());
    d.senderFields = ParseStationRecord2(tail, d.sender) ? ReceivedDetection::Sender::kValid
                                                         : ReceivedDetection::Sender::kInvalid;
  }
  out = std::move(d);
  return true;
}

}  // namespace pv
