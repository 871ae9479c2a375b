/*
 * Implements the two developer buttons. cmdTestCalc_Click deletes any earlier "test.log", then
 * walks the grid and, for each point, plots it, feeds a synthetic local and remote detection to
 * mapUpdate when it is set, and appends one semicolon-separated line. cmdTestLineNumber_Click runs
 * a reporting procedure whose only statement divides by zero.
 */
#include "station/developer.h"

#include <string>
#include <utility>

#include "core/colours.h"
#include "core/globe.h"
#include "core/numbertext.h"
#include "platform/checked.h"
#include "platform/proc.h"

namespace pv {

namespace {

constexpr const char* kTestLog = "test.log";
constexpr double kSampleRate = 22050;
constexpr double kEnergy = 1000;
// The remote side of each pair arrives this many samples later (plus up to
// 10 more), as a peer whose clock runs far off.
constexpr double kRemoteOffset = 10000000;

}  // namespace

void DeveloperButtons::cmdTestCalc_Click() {
  FormControls& f = e_.form;
  const LocaleProfile& loc = e_.services.log.locale;
  // Lines are only appended below, so the old log is removed first to start each run with an empty
  // file.
  if (e_.services.files.FileExists(kTestLog)) e_.services.files.Kill(kTestLog);
  const ClassMapper& own = Slot(e_.mappers, 0);
  ClassMapper& shown = Slot(e_.mappers, e_.m.MapperIndex);
  double time = 0;
  double strikeLongitude = 0;
  double strikeLatitude = 0;
  for (int lat = 85; lat >= 5; lat -= 10) {
    for (int lon = -180; lon <= 180; lon += 10) {
      // Since random() lies in [0, 1), each point adds between 22050 and 44100 samples; a draw of
      // 0.5 adds 33075.
      time += (1 + e_.random()) * kSampleRate;
      double x = 0, y = 0;
      GlobeToMapXY(own.MapLongitude, own.MapLatitude, own.MapRadius, lon, lat, x, y);
      // The picture's y runs downwards, so the map y is subtracted from the picture height.
      f.Picture4.PSet(x, f.Picture4.Height() - y, kBlue);
      double ownA1 = 0, ownA2 = 0, shownA1 = 0, shownA2 = 0;
      GreatCircleAngles(own.Latitude, own.Longitude, lat, lon, ownA1, ownA2);
      GreatCircleAngles(shown.Latitude, shown.Longitude, lat, lon, shownA1, shownA2);
      if (e_.mapUpdate) {
        // The local side carries this station's bearing to the point, and the remote side carries
        // the shown station's bearing.
        e_.mapUpdate({.x = e_.homeX, .y = e_.homeY, .direction = ownA1, .energy = kEnergy, .time = time, .local = true},
                     strikeLongitude, strikeLatitude);
        const double remoteTime = time + kRemoteOffset + 10 * e_.random();
        e_.mapUpdate(
            {.x = e_.homeX, .y = e_.homeY, .direction = shownA1, .energy = kEnergy, .time = remoteTime, .local = false},
            strikeLongitude, strikeLatitude);
      } else {
        (void)e_.random();  // the remote side's draw, as when it is sent
      }
      std::string line;
      // Eight fields per line: the point, both angle pairs and the last located strike. Each is
      // formatted in the log's locale.
      for (double v : {double(lon), double(lat), ownA1, ownA2, shownA1, shownA2, strikeLongitude, strikeLatitude})
        line += (line.empty() ? "" : ";") + NumberText(v, loc);
      e_.services.files.Append(kTestLog, line + "\r\n");
      if (e_.doEvents) e_.doEvents();
    }
  }
}

void DeveloperButtons::cmdTestLineNumber_Click() {
  SetErrorContext(e_.services.log.state.ctx, "Test For Line Numbers", "Main");
  Proc::run(e_.services.log.err,
            {.name = "Test For Line Numbers",
             .mode = Mode::Report,
             .reporter = [this] { return RuntimeError(e_.services.log); },
             .terminator = &e_.terminator},
            [&](Proc& p) {
              // The zero is held in a variable so the division happens at run time inside Div.
              double zero = 0;
              p([&] { (void)Div(1, zero); });
            });
}

}  // namespace pv
