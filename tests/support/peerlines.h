#pragma once
// Lines as a peer station sends them, for the tests of the client side:
// its detection lines and the greeting of its server.
#include <cstdio>
#include <string>

namespace pv::testing {

// One detection line of a peer at 2026/12/13 11:53:41, without its CR:
// the bearing, the sample clock, the energy, the ms and the sender's
// position and name.
inline std::string Det(int sample, const std::string& direction = "030.00", const std::string& latitude = "51.00000",
                       const std::string& name = "Alpha") {
  char clock[16];
  std::snprintf(clock, sizeof clock, "%010d", sample);
  return "2026/12/13 11:53:41," + direction + "," + clock + ",-045.3,000000120," + latitude + ",04.50000," + name;
}

// A greeting as a peer's server sends it, LF and CR included.
inline std::string Greeting(const std::string& name, const std::string& longitude = "004.50000",
                            const std::string& latitude = "051.00000", const std::string& clock = "1234") {
  return "#O2026/12/13 11:53:41 Connected to Peltrovan, " + name + ", " + longitude + ", " + latitude +
         ", V8.5.31, " + clock + "\n\r";
}

}  // namespace pv::testing
