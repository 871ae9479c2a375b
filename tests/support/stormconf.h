#pragma once
// The recorder stand-in's configuration ("sonvelt.conf") of the shared
// storm that the end-to-end tests of several real stations hear: 46 to
// 53.5 N, 1 to 15 E, its time counted from 2025-01-01T00:00:00Z, every
// station hearing the same strikes from its own position. Header only.
#include <cstdio>
#include <string>

namespace pv::testing {

struct SharedStormConf {
  double latitude = 0, longitude = 0;  // the station's position
  double rate = 1;                     // strikes a second
  int seed = 7;
  double bearingSigma = 1;  // degrees
  // A quadrantal site error of the station's antenna, in degrees; none
  // when 0.
  double quadrantal = 0, quadrantalPhase = 0;

  std::string Text() const {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "source = storm\nstorm = shared\nstorm_epoch = 2025-01-01T00:00:00Z\n"
                  "area_south = 46\narea_north = 53.5\narea_west = 1\narea_east = 15\n"
                  "rate = %g\nseed = %d\namplitude = 60000\nnoise = 20\n"
                  "latitude = %.5f\nlongitude = %.5f\nbearing_sigma = %g\n",
                  rate, seed, latitude, longitude, bearingSigma);
    std::string conf = buf;
    if (quadrantal != 0) {
      std::snprintf(buf, sizeof buf, "site_quadrantal = %.1f\nsite_quadrantal_phase = %.1f\n", quadrantal,
                    quadrantalPhase);
      conf += buf;
    }
    return conf;
  }
};

}  // namespace pv::testing
