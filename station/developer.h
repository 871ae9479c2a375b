#pragma once
// The two developer buttons of the about page, shown only on the machine
// whose address the setting "DeveloperAddress" names: a replay of a grid of
// synthetic strikes through the strike locator, written to "test.log", and
// a forced run-time error that exercises the error report.
#include <cstdint>
#include <functional>

#include "core/errorlog.h"
#include "core/form.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "location/locator.h"
#include "location/mapper.h"
#include "platform/files.h"
#include "platform/msgbox.h"

namespace pv {

struct DeveloperEnv {
  FormControls& form;
  MapperArray& mappers;
  const SettingsMirrors& m;  // the shown slot
  const double& homeX;       // this station on the map, y upwards
  const double& homeY;
  // The working folder and the log (locale, pending error, error context
  // and box).
  const Services& services;
  Terminator& terminator;
  // A new random number in [0, 1).
  std::function<double()> random;
  // Processes the window's pending events once.
  std::function<void()> doEvents = {};
  // Hands one detection to the shown station's slot as the strike locator
  // takes a real one; a located strike's position is left in the two
  // outputs, which otherwise keep what they hold.
  std::function<void(const MapUpdateInput& in, double& strikeLongitude, double& strikeLatitude)> mapUpdate = {};
};

class DeveloperButtons {
 public:
  explicit DeveloperButtons(DeveloperEnv env) : e_(std::move(env)) {}

  // Replays strikes on a grid (latitude 85 down to 5, longitude -180 to 180,
  // 10 degrees apart) as pairs of this station and the shown one, plots each
  // grid point blue on the map and writes one line per point to "test.log":
  // the point, the directions between it and either station, and the
  // located strike.
  void cmdTestCalc_Click();
  // Divides by zero under the error report (procedure "Test For Line
  // Numbers", phase "Main"): Abort ends the program, Retry divides again,
  // Ignore goes on.
  void cmdTestLineNumber_Click();

 private:
  DeveloperEnv e_;
};

}  // namespace pv
