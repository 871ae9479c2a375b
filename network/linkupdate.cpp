// UpdateLink lives apart from the line formatting so that code using only
// the formatting does not pull in the socket layer.
#include "network/linkline.h"
#include "platform/socket.h"

namespace pv {

void UpdateLink(Socket& sckLink, double preciseNow, double lon, double lat, double& strikeLon,
                double& strikeLat, int16_t reject, const LocaleProfile& locale) {
  if (auto line = LinkLineFor(sckLink.State(), preciseNow, lon, lat, strikeLon, strikeLat,
                              reject, locale))
    sckLink.SendData(*line);
}

}  // namespace pv
