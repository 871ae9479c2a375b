/*
 * Builds the one station that the network targets share and returns it to a known state before
 * each input. The constructor wires the station to the manual clock, the recording services and a
 * settings store in the work folder. It writes the ignore list and the client sockets' tags, sets
 * the home station, and resets once so the sockets can find their slots. It then runs the start-up
 * steps, checks for errors and resets again. Reset rewrites the fixed list, remakes only the slots
 * an input may have touched, rereads the list, places the icons and clears the ring, plot, online
 * list and socket state.
 */
#include "fuzz/stationbench.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/settingskeys.h"
#include "location/builtinmap.h"
#include "location/mapper.h"
#include "platform/proc.h"

namespace pv::fuzz {

namespace {

// Slots 1 and 2 listed. The slots after the last line are left as they
// are, fresh: reading 98 empty lines more would cost most of an input.
constexpr const char* kFixedStationList =
    "Station 01;  011,58000;  48,15000; MAP_2000.BMP; pSD1.dat; 192.0.2.7; Ridge Top;  00,00;  1,00;  0000000; ; \r\n"
    "Station 02;  009,19000;  45,46000; MAP_2000.BMP; pSD2.dat; lakeside.example; Lakeside;  00,00;  1,00;  0000000; ; "
    "\r\n";

}  // namespace

StationBench& StationBench::Shared() {
  static StationBench bench;
  bench.Reset();
  return bench;
}

StationBench::StationBench()
    : clock(MakeDate(2026, 12, 13, 11, 55, 2), 1000),
      store(WorkFolder() / "Peltrovan.ini"),
      station(StationServices{.clock = clock,
                              .box = box,
                              .terminator = end,
                              .launcher = launcher,
                              .store = store,
                              .files = files}) {
  Station& s = station;
  // Written only here, so every input sees the same ignore list with kIgnoredPeer as its one line.
  WriteInput("IgnoreList.txt", std::string(kIgnoredPeer) + "\r\n");
  store.SaveSetting(kAppName, "ClientSocket", "Tag 0", "1");
  store.SaveSetting(kAppName, "ClientSocket", "Tag 1", "2");
  s.settings.StationName = "Home Station";
  s.settings.Announcement = "Rain, and thunder";
  s.settings.Latitude = C_DEFAULTMAP.latitude;
  s.settings.Longitude = C_DEFAULTMAP.longitude;
  s.settings.MapperIndex = 1;
  s.window.form.txtLatitude.SetDesignText("50.93272");
  s.window.form.txtLongitude.SetDesignText("4.43579");
  // The sockets look their slots up.
  Reset();
  Proc::run(s.err, {.name = "StationBench", .mode = Mode::Skip}, [&](Proc& p) {
    // A bind address keeps the sockets' own address cheap and fixed.
    p([&] { s.net.hub.SetBindAddress("127.0.0.1"); });
    p([&] { s.network.InitServerSockets(); });
    // The count is taken from the sockets that exist once the server sockets are made, before the
    // client sockets are loaded.
    s.net.NumClients = static_cast<int16_t>(s.net.sckClient.size());
    p([&] { s.network.LoadClientSockets(); });
    p([&] { s.locationHandlers.MakeAlarm(); });
  });
  // A failed start-up stops the process before any input runs.
  ExpectNoError("making the station");
  // The start-up steps may change slots and lists, so resetting again gives the first input the
  // same state as every later one.
  Reset();
}

void StationBench::Reset() {
  Station& s = station;
  s.err.Clear();
  WriteInput("StationList.dat", kFixedStationList);
  // A slot costs some 60 KB to make: only those an input may have changed
  // (listed, heard, paired, given capabilities) are made again.
  MapperArray& mappers = s.location.Mappers;
  // This is only reached on the first call, when slot 0 has not yet been made.
  if (!mappers[0]) CreateMappers(mappers, "", "MAP_2000.BMP");
  for (std::size_t i = 0; i < mappers.size(); ++i) {
    const ClassMapper& old = *mappers[i];
    const ClassCorrelator& c = *old.Corr;
    // Slot 0 is always remade. Any other slot is remade if it is listed, heard, online, holds
    // samples or capabilities, or if its correlator has no environment.
    const bool touched = i == 0 || old.MapperActive() || old.dLastHeared != 0 || old.tCapability != 0 || old.bOnline ||
                         c.lRemoteSampleCount != 0 || c.lLocalSampleCount != 0 || !c.Env();
    if (!touched) continue;
    auto fresh = std::make_unique<ClassMapper>();
    fresh->MapperIndex = static_cast<int16_t>(i);
    // A fresh slot keeps its local name, map picture name and pSD file name, and its correlator is
    // attached to the station's environment.
    fresh->sLocalName = old.sLocalName;
    fresh->MapFilenamePicture4 = old.MapFilenamePicture4;
    fresh->pSDdat = old.pSDdat;
    fresh->Corr->Attach(s.corrEnv);
    mappers[i] = std::move(fresh);
  }
  ClassMapper& home = *s.location.Mappers[0];
  home.sRemoteName = s.settings.StationName;
  home.Longitude = s.settings.Longitude;
  home.Latitude = s.settings.Latitude;
  home.MapRadius = C_DEFAULTMAP.radiusKm;
  home.MapLongitude = C_DEFAULTMAP.longitude;
  home.MapLatitude = C_DEFAULTMAP.latitude;
  // This reads the list written above into the fresh slots, and must come after they exist.
  s.location.stationList->StationListGet();
  for (int16_t i = 1; i <= 2; ++i) s.icons.DrawStationOnMap(i);
  s.location.ring.Clear();
  s.location.plot = MapPlot();
  s.settings.RTClock = false;
  s.window.form.OptionRemoteCWCCW.SetDesignValue(0);
  s.window.form.OptionRemoteShow.SetDesignValue(0);

  NetworkState& n = s.net;
  n.cOnline.Init(50);
  n.sckClient[0]->Tag = "1";
  n.sckClient[1]->Tag = "2";
  // This gives one empty partial block per client socket, so nothing an earlier input sent stays
  // waiting.
  n.clientPartial.assign(n.sckClient.size(), {});
  n.bDataArrivalBusy = false;
  n.PendingPingIp.clear();
  n.BadPingIp.clear();
  ExpectNoError("resetting the station");
}

void StationBench::ExpectNoError(const char* after) const {
  // An error number of zero means nothing is pending.
  if (station.err.number == 0) return;
  std::fprintf(stderr, "fuzz: error %d (%s) in %s after %s\n", station.err.number, station.err.description.c_str(),
               station.err.source.c_str(), after);
  std::abort();
}

}  // namespace pv::fuzz
