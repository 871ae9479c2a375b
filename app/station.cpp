/*
 * Builds one station from its injected services. Each service is copied into a member, then each
 * handler group gets an Env of references into the shared state (window.form, settings, location,
 * net, detection) and of lambdas that call into other groups. The constructor body then sets the
 * window's design values and folder lists, binds control, timer and socket events to those
 * handlers, and makes the station list last. Button clicks are wrapped so that their failures are
 * logged instead of escaping, and SetShownAddress moves the shown station to a new address.
 */
#include "app/station.h"

#include <utility>

#include "platform/checked.h"
#include "platform/proc.h"

namespace pv {

// Members are made in the order of their declaration. Every lambda in this list reaches its target
// through this only when it is called, so it may name a handler group wherever that group sits in
// the list; for example, editors names locationHandlers, map and publisher. The Env structs hold
// references, so the state they point at lives as long as the station.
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
      doEvents(std::move(services.doEvents)),
      log{files, clock, locale, err, box, errorLog, kVersionMajor, kVersionMinor, kVersionRevision},
      report{log, terminator},
      corrEnv{.log = log,
              .end = terminator,
              .preciseTime = preciseTime,
              .RTClock = settings.RTClock,
              .MapperIndex = settings.MapperIndex,
              .showClockDrift = [this](const std::string& text) { window.form.txtClockDrift.SetText(text); }},
      locator(LocatorEnv{location.Mappers, location.ring, location.plot, corrEnv, detection.tick.bRelocating,
                         [this] { detectionTick.Timer1_Timer(); }}),
      locationHandlers(LocationHandlersEnv{.location = location,
                                           .net = net,
                                           .detection = detection,
                                           .form = window.form,
                                           .bInitialising = window.bInitialising,
                                           .settings = settings,
                                           .corr = corrEnv,
                                           .locator = locator,
                                           .clock = clock,
                                           .preciseTime = preciseTime,
                                           .files = files,
                                           .launcher = launcher,
                                           .locale = locale,
                                           .sleep = sleep}),
      editors(EditorEnv{.form = window.form,
                        .m = settings,
                        .det = detection.detector.opt,
                        .store = store,
                        .log = log,
                        .updateThreshold =
                            [this] {
                              // Recomputes the threshold from the current detector options, then
                              // hands back the new value to the editor that asked.
                              UpdateThreshold(detection.detector);
                              return detection.detector.DetectionThreshold;
                            },
                        .initAlarm =
                            [this](int16_t rate, int16_t distance) {
                              // Before the strike alarm is made, the call does nothing; the rate
                              // and distance are not kept for later.
                              if (location.cStrikeAlarm) location.cStrikeAlarm->Init(rate, distance);
                            },
                        .setPreDrift = [this](double value) { locationHandlers.SetPreDrift(value); },
                        .redrawMap = [this] { map.UpdateMapPicture(); },
                        .mapPictureChosen = [this] { mapHandlers.MapPictureChosen(); },
                        .radarBackgroundChosen = [this] { mapHandlers.RadarBackgroundChosen(); },
                        .drawPictureHeader = [this](PictureBox& picture,
                                                    PictureBox& clean) { publisher.DrawPictureHeader(picture, clean); },
                        .setOwnName = [this](const std::string& name) { Slot(location.Mappers, 0).sRemoteName = name; },
                        .setShownCorrectionAngle =
                            [this](double degrees) {
                              // Writes into the slot of the station shown now, read from
                              // settings.MapperIndex at the time of the call.
                              Slot(location.Mappers, settings.MapperIndex).dCorrectionAngle = degrees;
                            },
                        .setShownAddress = [this](const std::string& address) { SetShownAddress(address); }}),
      detectionTick(DetectionTickEnv{log, terminator, launcher, window.form, detection.Timer2,
                                     detection.StopWatchTimer1, AppVersion, net.LastServerLine,
                                     detection.AudioFile, sleep},
                    detection.tick),
      detectionHandlers(DetectionHandlersEnv{
          .detector = detection.detector,
          .form = window.form,
          .report = report,
          .clock = clock,
          .locale = locale,
          .stopWatchTimer1 = detection.StopWatchTimer1,
          .timerDelay = detection.TimerDelay,
          .closeStalePing = [this] { network.CloseStalePing(); },
          .sendPump = [this] { network.Timer6_Timer(); },
          .handOn = [this](Proc& p, const LocalDetection& d) { road.Local(p, d); }}),
      road(DetectionRoadEnv{
          .form = window.form,
          .settings = settings,
          .detectorOptions = detection.detector.opt,
          .trail = detection.trail,
          .colours = window.colours,
          .report = report,
          .clock = clock,
          .preciseTime = preciseTime,
          .locale = locale,
          .clockDrift = detection.cClockDrift,
          .stationList = location.stationList,
          .queueForPeers =
              [this](const LocalDetection& d) {
                // Only these five fields of the detection go to the peers' queue.
                network.QueueDetectionMessage(d.time, d.direction, d.energyDb, d.sampleClock, d.tickMs);
              },
          .locate = [this](Proc& p, const LocalDetection& d) { locationHandlers.LocateLocal(p, d); },
          .locateReceived =
              [this](const Socket& from, int16_t slot, const ReceivedDetection& d) {
                // The socket's element number, not the socket itself, goes on to the locator.
                locationHandlers.LocateRemote(from.Index, slot, d);
              },
          .displayedDirection = [this](double measured) { return locationHandlers.DisplayedDirection(measured); }}),
      network(NetworkEnv{
          .net = net,
          .location = location,
          .detection = detection,
          .form = window.form,
          .settings = settings,
          .appVersion = AppVersion,
          .preciseTime = preciseTime,
          .clock = clock,
          .files = files,
          .store = store,
          .launcher = launcher,
          .clipboard = clipboard,
          .locale = locale,
          .log = log,
          .terminator = terminator,
          .handOnReceived = [this](const Socket& from, int16_t slot, ReceivedDetection& d,
                                   const std::string& line) { return road.Remote(from, slot, d, line); },
          .drawStationOnMap = [this](int16_t slot) { icons.DrawStationOnMap(slot); },
          .updateStationColors = [this] { mapHandlers.UpdateStationColors(); },
          .redrawMap = [this] { map.UpdateMapPicture(); },
          .displayClockDrift = [this] { locationHandlers.DisplayClockDrift(); },
          .repaintStrikes = [this] { locationHandlers.RepaintStrikes(); },
          .publishPictures = [this] { publisher.PublishPictures(); },
          .dayChange = [this] { publisher.Timer5_Timer(); }}),
      icons(StationIconsEnv{.Mappers = location.Mappers,
                            .Picture4 = window.form.Picture4,
                            .Picture6 = window.form.Picture6,
                            .Picture7 = window.form.Picture7,
                            .ShapeMapperIndex = window.form.ShapeMapperIndex,
                            .ShapeCircle = window.form.ShapeCircle,
                            .LineUbound = window.form.LineUbound,
                            .LineLBound = window.form.LineLBound,
                            .whoIs = {window.form.lblWhoIs, window.form.LblStationName,
                                      window.form.lblStationIp, window.form.lblStationHostName,
                                      window.form.LblStationLastHeared, window.form.LblStationClock},
                            .store = store,
                            .clock = clock,
                            .locale = locale,
                            .HomeX = location.HomeX,
                            .HomeY = location.HomeY,
                            .Longitude = settings.Longitude,
                            .Latitude = settings.Latitude,
                            .MapperIndex = settings.MapperIndex,
                            .lGreyColor = window.colours.lGreyColor,
                            .overlayPage =
                                [this] { return mapHandlers.IsSSTab3Page1() && mapHandlers.IsSSTab4Page1(); }}),
      map(MapRedrawEnv{.Mappers = location.Mappers,
                       .plot = location.plot,
                       .locator = locator,
                       .icons = icons,
                       .files = files,
                       .clock = clock,
                       .err = err,
                       .Picture4 = window.form.Picture4,
                       .Picture8 = window.form.Picture8,
                       .shpSphere = window.form.shpSphere,
                       .shp2D = window.form.shp2D,
                       .optSectors = window.form.optSectors,
                       .bInitialising = window.bInitialising,
                       .SelectedStation = window.map.SelectedStation,
                       .Age = settings.Age,
                       .locatorSettings =
                           [this] {
                             // The locator settings are rebuilt on each call, so a redraw sees
                             // edits made since the last one.
                             return locationHandlers.Settings();
                           },
                       .clientSlots = [this] { return mapHandlers.ClientSlots(); },
                       .runDetectionTick = [this] { detectionTick.Timer1_Timer(); },
                       .drawPictureHeader =
                           [this] { publisher.DrawPictureHeader(window.form.Picture4, window.form.Picture8); }}),
      mapHandlers(MapHandlersEnv{.form = window.form,
                                 .view = window.map,
                                 .settings = settings,
                                 .location = location,
                                 .net = net,
                                 .detection = detection,
                                 .store = store,
                                 .files = files,
                                 .clock = clock,
                                 .locale = locale,
                                 .log = log,
                                 .colours = window.colours,
                                 .editors = editors,
                                 .network = network,
                                 .icons = icons,
                                 .map = map}),
      splash(SplashEnv{.files = files,
                       .clock = clock,
                       .stopWatchPing = net.StopWatchPing,
                       .mainWindow = window.form.Form,
                       .err = err,
                       .productName = kAppName,
                       .major = kVersionMajor,
                       .minor = kVersionMinor,
                       .revision = kVersionRevision}),
      publisher(PublishEnv{.form = window.form,
                           .m = settings,
                           .clientIndex = net.ClientIndex,
                           .files = files,
                           .launcher = launcher,
                           .store = store,
                           .log = log,
                           .terminator = terminator,
                           .major = kVersionMajor,
                           .minor = kVersionMinor,
                           .revision = kVersionRevision,
                           .hostName = [this] { return net.sckServer.at(net.ListenIndex)->LocalHostName(); },
                           .saveStationList = [this] { location.stationList->StationListSave(); },
                           .sleep = sleep}),
      developer(DeveloperEnv{.form = window.form,
                             .mappers = location.Mappers,
                             .m = settings,
                             .homeX = location.HomeX,
                             .homeY = location.HomeY,
                             .files = files,
                             .log = log,
                             .terminator = terminator,
                             .random = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(random); },
                             .doEvents =
                                 [this] {
                                   // With no doEvents service, the test loop simply does not yield
                                   // to the event loop.
                                   if (doEvents) doEvents();
                                 },
                             // The test pairs use the second client's
                             // synchronisation picture and read-outs.
                             .mapUpdate = [this](const MapUpdateInput& in, double& longitude, double& latitude) {
                               // Its bearing boxes keep no bearings between two detections.
                               MapUpdateView view = locationHandlers.View(1);
                               // Taken from client 1's view, with its bearing boxes cut off.
                               view.bearings = nullptr;
                               const LocatedStrike strike = locator.MapUpdate(
                                   Slot(location.Mappers, settings.MapperIndex), in, locationHandlers.Settings(), view);
                               // When no strike is located, longitude and latitude keep whatever
                               // the caller passed in.
                               if (!strike.located()) return;
                               longitude = strike.StrikeLongitude;
                               latitude = strike.StrikeLatitude;
                             }}) {
  FormControls& form = window.form;
  // The design values go in before the folder lists and the wiring below, so that none of these
  // writes reaches a handler.
  SetDesignValues(form);
  // The folder lists start where the program runs. There are no drive
  // letters here: the drive list holds the one root.
  form.Drive1.AddItem("/");
  // The root is both the only item and the starting text.
  form.Drive1.SetDesignText("/");
  form.Dir1.AddItem(files.WorkDir().string());
  form.Dir1.SetDesignText(files.WorkDir().string());
  // All three lists start at the same working folder.
  form.File1.Path = files.WorkDir().string();

  // Editors and map handlers bind their own controls; the plain window buttons follow.
  editors.Wire();
  mapHandlers.Wire();
  WireWindowButtons();
  // Set here rather than in the Env, because detectionHandlers is a separate member that exists
  // only once the list above has run.
  detectionTick.client = &detectionHandlers;
  form.Text5.DblClick = [this] { detectionHandlers.Text5_DblClick(); };
  // Timer1 and Timer2 get handlers here; their intervals and enabling are left to start-up.
  detection.Timer1.OnTimer = [this] { detectionTick.Timer1_Timer(); };
  detection.Timer2.OnTimer = [this] { detectionTick.Timer2_Timer(); };
  // The dead-time timer is enabled as the window is made, so it also fires
  // once 200 ms after start.
  detection.TimerDelay.OnTimer = [this] { detectionHandlers.TimerDelay_Timer(); };
  // Unlike the other timers, this one is enabled during construction.
  detection.TimerDelay.SetInterval(kDeadTimeMs);
  detection.TimerDelay.SetEnabled(true);

  // The socket arrays as the window has them: 20 server sockets and two
  // client sockets, each event handled with its element number.
  for (int16_t i = 0; i < kServerSockets; ++i) {
    // i is captured by value, so each lambda keeps its own element's number after the loop moves
    // on.
    auto& socket = net.sckServer.emplace_back(std::make_unique<Socket>(net.hub));
    socket->Index = i;
    socket->OnConnectionRequest = [this, i](int32_t id) { network.sckServer_ConnectionRequest(i, id); };
    socket->OnDataArrival = [this, i](int32_t bytes) { network.sckServer_DataArrival(i, bytes); };
    socket->OnClose = [this, i] { network.sckServer_Close(i); };
    // Server errors pass their number and description on.
    socket->OnError = [this, i](int32_t n, const std::string& d) { network.sckServer_Error(i, n, d); };
    socket->OnConnect = [this, i] { network.sckServer_Connect(i); };
    socket->OnSendComplete = [this, i] { network.sckServer_SendComplete(i); };
  }
  for (int16_t i = 0; i < kClientSocketCount; ++i) {
    auto& socket = net.sckClient.emplace_back(std::make_unique<Socket>(net.hub));
    socket->Index = i;
    socket->OnConnect = [this, i] { network.sckClient_Connect(i); };
    socket->OnDataArrival = [this, i](int32_t bytes) { network.sckClient_DataArrival(i, bytes); };
    socket->OnClose = [this, i] { network.sckClient_Close(i); };
    // Client errors drop the number and description; the handler gets only the element number.
    socket->OnError = [this, i](int32_t, const std::string&) { network.sckClient_Error(i); };
  }
  // The ping and link sockets are single objects, so their handlers take no element number.
  net.sckPing.OnDataArrival = [this](int32_t bytes) { network.sckPing_DataArrival(bytes); };
  net.sckLink.OnConnectionRequest = [this](int32_t id) { network.sckLink_ConnectionRequest(id); };
  // The server-state list is filled when it takes the focus; a chosen
  // address goes to the clipboard for the ignore list.
  form.CmbStateServer.GotFocus = [this] { network.FillServerStateList(); };
  // A click and a loss of focus go to separate handlers: the first acts on the chosen entry, the
  // second validates the box.
  form.CmbStateServer.Click = [this] { network.CmbStateServer_Click(); };
  form.CmbStateServer.LostFocus = [this] { network.CmbStateServer_Validate(); };
  // The synchronisation page: its buttons and the clear command act on the
  // shown station's picture; a click on any read-out acts as one on that
  // picture.
  form.cmdLeft.Click = [this] { locationHandlers.cmdLeft_Click(); };
  form.cmdRight.Click = [this] { locationHandlers.cmdRight_Click(); };
  form.cmdClearPicSync.Click = [this] { locationHandlers.cmdClearPicSync_Click(); };
  // These five label arrays are indexed with each PicSync element number without a check, so each
  // needs at least as many elements as PicSync. The handler reads net.ClientIndex when clicked,
  // not i.
  for (std::size_t i = 0; i < form.PicSync.size(); ++i) {
    for (Label* l : {&form.lblAvgDiffTime[i], &form.lblPrevAvgDiffTime[i], &form.txtDiffTime[i],
                     &form.lblRemoteSampleCountCorrelated[i], &form.lblRemoteSampleCount[i]})
      l->Click = [this] { locationHandlers.PicSync_Click(net.ClientIndex); };
  }
  // Timer6 gets a 10 ms interval here but is not enabled; detectionHandlers also runs its handler
  // directly through sendPump.
  net.Timer3.OnTimer = [this] { network.Timer3_Timer(); };
  net.Timer6.OnTimer = [this] { network.Timer6_Timer(); };
  net.Timer6.SetInterval(10);

  // The station list is made last, with references to the form's controls and to the ping socket,
  // its stopwatch and its pending address.
  location.stationList = std::make_unique<StationList>(StationListEnv{
      .mappers = location.Mappers,
      .files = files,
      .clock = clock,
      .locale = locale,
      .log = log,
      .optStationListUpdate = form.optStationListUpdate,
      .cmbRemoteHost = form.cmbRemoteHost,
      .txtLastPing = form.txtLastPing,
      .icons = form.Picture7,
      .sckPing = net.sckPing,
      .stopWatchPing = net.StopWatchPing,
      .PendingPingIp = net.PendingPingIp,
      .sleep = sleep});
}

namespace {

// A button's handler as the window runs it: a failure has no caller to go
// to, so it is recorded as the pending error and logged, and the program
// goes on.
std::function<void()> ButtonHandler(LogEnv& log, const char* name, std::function<void()> handler) {
  // log is captured by reference and must outlive the handler; name is kept as a pointer, which
  // holds for the string literals passed below.
  return [&log, name, handler = std::move(handler)] {
    try {
      // Only std::exception and types derived from it are caught here; anything else thrown leaves
      // the handler.
      handler();
    } catch (const std::exception&) {
      // The caught exception is turned into a VbError and becomes the pending error before it is
      // logged as "name: Error number description".
      const VbError e = AsVbError(std::current_exception());
      log.err.Set(e);
      LogLine(log, std::string(name) + ": Error " + std::to_string(e.number) + " " + e.description);
    }
  };
}

}  // namespace

void Station::WireWindowButtons() {
  FormControls& f = window.form;
  // Each wrapped name is the one that goes into the log line.
  f.Command1.Click = ButtonHandler(log, "Command1_Click", [this] { splash.Command1_Click(); });
  f.cmdEditStationList.Click =
      ButtonHandler(log, "cmdEditStationList_Click", [this] { publisher.cmdEditStationList_Click(); });
  f.cmdExplorer.Click = ButtonHandler(log, "cmdExplorer_Click", [this] { publisher.cmdExplorer_Click(); });
  f.cmdHomePage.Click = ButtonHandler(log, "cmdHomePage_Click", [this] { publisher.cmdHomePage_Click(); });
  f.cmdTestFtp.Click = ButtonHandler(log, "cmdTestFtp_Click", [this] { publisher.cmdTestFtp_Click(); });
  f.cmdTestCalc.Click = ButtonHandler(log, "cmdTestCalc_Click", [this] { developer.cmdTestCalc_Click(); });
  // This click is bound without ButtonHandler, so nothing here catches what it throws.
  f.cmdTestLineNumber.Click = [this] { developer.cmdTestLineNumber_Click(); };
}

// Changes the address of the shown station's slot and restarts only its connections.
void Station::SetShownAddress(const std::string& address) {
  Slot(location.Mappers, settings.MapperIndex).sIP = address;
  // Only the shown station's connection starts again, towards the new
  // address; the others are left alone.
  for (int16_t i = 0; i < net.NumClients; ++i) {
    const Socket& socket = *net.sckClient.at(static_cast<std::size_t>(i));
    // A socket belongs to the shown station when its tag names that slot; sockets already closed
    // are not closed again.
    if (NetworkHandlers::TagSlot(socket) == settings.MapperIndex && socket.State() != kSckClosed)
      network.sckClient_Close(i);
  }
}

}  // namespace pv
