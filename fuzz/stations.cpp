#include "fuzz/stations.h"

#include <filesystem>
#include <system_error>

namespace pv::fuzz {

ListedStations& ListedStations::Shared() {
  static ListedStations stations;
  stations.Reset();
  return stations;
}

ListedStations::ListedStations() {
  CreateMappers(mappers, "", "MAP_2000.BMP");
  Reset();
}

void ListedStations::Reset() {
  for (std::size_t i = 0; i < mappers.size(); ++i) {
    ClassMapper& m = *mappers[i];
    m.sLocalName = "Station " + std::to_string(i + 1);
    m.sRemoteName.clear();
    m.RemoteX = m.RemoteY = 0.0;
    m.Longitude = m.Latitude = 0.0;
    m.MapFilenamePicture4 = "MAP_2000.BMP";
    m.pSDdat = "pSD" + std::to_string(i) + ".dat";
    m.sIP.clear();
    m.sRemoteIP.clear();
    m.dCorrectionAngle = 0.0;
    m.dBalance = 1.0;  // as a reading of the list leaves it (it is not used)
    m.Corr->SetPreDrift(0.0);
    m.dLastHeared = 0.0;
    m.bOnline = false;
  }
  struct Listed {
    const char* name;
    const char* address;
    double lon, lat;
  } listed[] = {{"Ridge Top", "192.0.2.7", 11.58, 48.15}, {"Lakeside", "lakeside.example", 9.19, 45.46}};
  for (int i = 1; i <= 2; ++i) {
    ClassMapper& m = *mappers[static_cast<std::size_t>(i)];
    const Listed& l = listed[i - 1];
    m.sRemoteName = l.name;
    m.sIP = l.address;
    m.Longitude = l.lon;
    m.Latitude = l.lat;
    m.RemoteX = l.lon;
  }
  // Each input is a station of its own, which has read no list: the file
  // the last input's list wrote would be an edit from outside to this one.
  std::error_code gone;
  std::filesystem::remove(env.services.files.Resolve(kStationListFile), gone);
  // The list is written once a second in the station; here the writes that
  // a registration asks for stay pending until the target writes them.
  optUpdate.SetDesignValue(1);
  list = std::make_unique<StationList>(StationListEnv{mappers, env.services, optUpdate, cmbRemoteHost, {}});
}

}  // namespace pv::fuzz
