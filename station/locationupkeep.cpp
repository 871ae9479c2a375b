// Strike location's share of the station's heartbeat: the directions to the
// shown station every second; the clock-drift scan and the reload of files
// changed outside the program once a minute.
#include <cmath>
#include <string>

#include "core/globe.h"
#include "core/textutil.h"
#include "location/stationlist.h"
#include "platform/proc.h"
#include "station/locationhandlers.h"

namespace pv {

// The flat-map angle comes from the icons' positions on the map; when slot 0's map has a nonzero
// longitude and latitude, great-circle angles from the settings' position replace it and also fill
// the reverse box.
void LocationHandlers::ShowStationDirections() {
  FormControls& f = e_.form;
  const LocationState& loc = e_.location;
  const LocaleProfile& locale = e_.services.locale;
  const ClassMapper& shown = Slot(loc.Mappers, e_.settings.MapperIndex);
  // Without a remote station there is no direction to show.
  if (!shown.MapperActive()) {
    f.txtAngleClientServer.SetText("");
    f.txtAngleServerClient.SetText("");
    return;
  }
  const double dx = shown.RemoteX - loc.HomeX;
  const double dy = shown.RemoteY - loc.HomeY;
  if (dx == 0) {
    f.txtAngleClientServer.SetText("");
  } else {
    // An angle above 180 drops by a half turn, so 270 shows as 90.
    double a = Atan2Full(dy, dx) * 180 / kPi;
    if (a > 180) a -= 180;
    f.txtAngleClientServer.SetText(Format(a, "0.0", locale));
  }
  const ClassMapper& home = *loc.Mappers[0];
  if (home.MapLongitude != 0 && home.MapLatitude != 0) {
    double a1 = 0, a2 = 0;
    GreatCircleAngles(e_.settings.Latitude, e_.settings.Longitude, shown.Latitude, shown.Longitude, a1, a2);
    f.txtAngleClientServer.SetText(Format(a1, "0.0", locale));
    f.txtAngleServerClient.SetText(Format(a2, "0.0", locale));
  }
}

// Each call moves the shown slot's pre-drift by 100 times dScanStep, so a step of 1000 moves it
// 100000.
void LocationHandlers::ScanStep() {
  ClassCorrelator& c = *Slot(e_.location.Mappers, e_.settings.MapperIndex).Corr;
  double& scanStep = e_.location.dScanStep;
  // Past ±900000 the direction turns back toward zero, so the scan sweeps back and forth between
  // the two limits.
  if (c.dPreDrift > 900000) scanStep = -1000;
  if (c.dPreDrift < -900000) scanStep = 1000;
  // A window variance mean of 5000 or more stops the scan by unchecking "Scan".
  if (c.Median.VarianceMean() < 5000) {
    double step = 100 * scanStep;
    c.UpdatePreDrift(step);
    e_.form.txtClockDrift.SetText(NumberText(std::floor(c.dPreDrift), e_.services.locale));
  } else {
    e_.form.OptionScan.SetValue(0);
  }
}

void LocationHandlers::ReloadChangedFiles(const std::function<void()>& redrawMap) {
  Files& files = e_.services.files;
  Proc::run(e_.services.log.err, {.name = "Timer3_Timer", .mode = Mode::Quiet}, [&](Proc&) {
    // Lets the map redraw at most once per call, even when the list and the map file both changed.
    bool redrawn = false;
    for (const std::string& name : files.ListFiles(".", "StationList.dat;MAP*.dat;MAP*.bmp")) {
      // A set archive flag marks a file changed since the last pass.
      if (!files.ArchiveFlag(name)) continue;
      const std::string upper = Upper1252(name);
      if (upper == "STATIONLIST.DAT") {
        e_.location.stationList->StationListGet();
        e_.location.stationList->StationListTo(e_.form.cmbRemoteHost);
        if (!redrawn && redrawMap) redrawMap();
        redrawn = true;
      } else if (upper.starts_with("MAP") && upper == Upper1252(e_.location.Mappers[0]->MapFilenamePicture4) &&
                 !redrawn) {
        if (redrawMap) redrawMap();
        redrawn = true;
      }
      // Clearing the flag makes each change count once, including on files that matched neither
      // case.
      files.ClearArchive(name);
    }
  });
}

}  // namespace pv
