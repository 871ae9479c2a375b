#include "app/station.h"

#include <utility>

namespace pv {

Station::Station(StationServices services)
    : clock(services.clock),
      box(services.box),
      terminator(services.terminator),
      launcher(services.launcher),
      store(services.store),
      files(services.files),
      locale(services.locale),
      sleep(std::move(services.sleep)),
      endProcess(std::move(services.endProcess)),
      clipboard(services.clipboard),
      log{files, clock, locale, err, box, errorLog, kVersionMajor, kVersionMinor, kVersionRevision},
      report{log, terminator},
      editors(EditorEnv{.form = form,
                        .m = settings,
                        .det = detector.opt,
                        .store = store,
                        .log = log,
                        .updateThreshold =
                            [this] {
                              UpdateThreshold(detector);
                              return detector.DetectionThreshold;
                            }}),
      detection(DetectionTickEnv{log, terminator, launcher, form, Timer2, StopWatchTimer1,
                                 AppVersion, LastServerLine, AudioFile, sleep},
                tick),
      detectionHandlers(*this),
      network(*this) {
  SetDesignValues(form);
  // The folder lists start where the program runs. There are no drive
  // letters here: the drive list holds the one root.
  form.Drive1.AddItem("/");
  form.Drive1.SetDesignText("/");
  form.Dir1.AddItem(files.WorkDir().string());
  form.Dir1.SetDesignText(files.WorkDir().string());
  form.File1.Path = files.WorkDir().string();

  editors.Wire();
  detection.client = &detectionHandlers;
  form.Text5.DblClick = [this] { detectionHandlers.Text5_DblClick(); };
  Timer1.OnTimer = [this] { detection.Timer1_Timer(); };
  Timer2.OnTimer = [this] { detection.Timer2_Timer(); };
  // The dead-time timer is enabled as the window is made, so it also fires
  // once 200 ms after start.
  TimerDelay.OnTimer = [this] { detectionHandlers.TimerDelay_Timer(); };
  TimerDelay.SetInterval(kDeadTimeMs);
  TimerDelay.SetEnabled(true);

  // The socket arrays as the window has them: 20 server sockets and two
  // client sockets, each event handled with its element number.
  for (int16_t i = 0; i < kServerSockets; ++i) {
    auto& socket = sckServer.emplace_back(std::make_unique<Socket>(hub));
    socket->Index = i;
    socket->OnConnectionRequest = [this, i](int32_t id) { network.sckServer_ConnectionRequest(i, id); };
    socket->OnDataArrival = [this, i](int32_t bytes) { network.sckServer_DataArrival(i, bytes); };
    socket->OnClose = [this, i] { network.sckServer_Close(i); };
    socket->OnError = [this, i](int32_t n, const std::string& d) { network.sckServer_Error(i, n, d); };
    socket->OnConnect = [this, i] { network.sckServer_Connect(i); };
    socket->OnSendComplete = [this, i] { network.sckServer_SendComplete(i); };
  }
  for (int16_t i = 0; i < kClientSocketCount; ++i) {
    auto& socket = sckClient.emplace_back(std::make_unique<Socket>(hub));
    socket->Index = i;
    socket->OnConnect = [this, i] { network.sckClient_Connect(i); };
    socket->OnDataArrival = [this, i](int32_t bytes) { network.sckClient_DataArrival(i, bytes); };
    socket->OnClose = [this, i] { network.sckClient_Close(i); };
    socket->OnError = [this, i](int32_t, const std::string&) { network.sckClient_Error(i); };
  }
  sckPing.OnDataArrival = [this](int32_t bytes) { network.sckPing_DataArrival(bytes); };
  sckLink.OnConnectionRequest = [this](int32_t id) { network.sckLink_ConnectionRequest(id); };
  // The server-state list is filled when it takes the focus; a chosen
  // address goes to the clipboard for the ignore list.
  form.CmbStateServer.GotFocus = [this] { network.FillServerStateList(); };
  form.CmbStateServer.Click = [this] { network.CmbStateServer_Click(); };
  form.CmbStateServer.LostFocus = [this] { network.CmbStateServer_Validate(); };
  Timer3.OnTimer = [this] { network.Timer3_Timer(); };
  Timer6.OnTimer = [this] { network.Timer6_Timer(); };
  Timer6.SetInterval(10);

  stationList = std::make_unique<StationList>(StationListEnv{
      .mappers = Mappers,
      .files = files,
      .clock = clock,
      .locale = locale,
      .log = log,
      .optStationListUpdate = form.optStationListUpdate,
      .cmbRemoteHost = form.cmbRemoteHost,
      .txtLastPing = form.txtLastPing,
      .sckPing = sckPing,
      .stopWatchPing = StopWatchPing,
      .PendingPingIp = PendingPingIp,
      .sleep = sleep});
}

}  // namespace pv
