/*
 * Builds the whole station from the services it is given and ties its subsystems together. The
 * constructor takes over each platform service, then builds the log, report, services and corrEnv
 * that the later environments refer to. Each subsystem then gets an environment struct holding
 * references to shared state (location, detection, settings, net, window) and lambdas that capture
 * this, through which it calls subsystems it does not hold directly. The constructor body then
 * wires the window's controls, timers and sockets to those subsystems' handlers, and it makes the
 * station list. The destructor empties the two callbacks left on files.
 */
#include "station/station.h"

#include <ostream>
#include <utility>

#include "core/datafile.h"
#include "platform/checked.h"
#include "platform/proc.h"

namespace pv {

// The plain services are copied in, and the three function objects (sleep, endProcess, doEvents)
// are moved in. Each later member takes references to members named before it in this list, or
// lambdas over this. Those lambdas only call through this when they run, which is after
// construction.
Station::Station(StationServices given)
    : clock(given.clock),
      box(given.box),
      terminator(given.terminator),
      launcher(given.launcher),
      store(given.store),
      files(given.files),
      locale(given.locale),
      sleep(std::move(given.sleep)),
      endProcess(std::move(given.endProcess)),
      clipboard(given.clipboard),
      doEvents(std::move(given.doEvents)),
      terminal(given.terminal),
      log{files, clock, locale, err, box, errorLog},
      report{log, terminator},
      services{.clock = clock, .files = files, .locale = locale, .log = log},
      corrEnv{.log = log,
              .end = terminator,
              .preciseTime = preciseTime,
              .RTClock = settings.RTClock,
              .MapperIndex = settings.MapperIndex,
              .showClockDrift = [this](const std::string& text) { window.form.txtClockDrift.Restate(text); }},
      locator(LocatorEnv{location.Mappers, location.ring, corrEnv, detection.tick.bRelocating,
                         [this] { detectionTick.Timer1_Timer(); }}),
      mapView(locator, location.plot, corrEnv),
      locationHandlers(LocationHandlersEnv{.location = location,
                                           .net = net,
                                           .detection = detection,
                                           .form = window.form,
                                           .bInitialising = window.bInitialising,
                                           .settings = settings,
                                           .corr = corrEnv,
                                           .mapView = mapView,
                                           .services = services,
                                           .preciseTime = preciseTime,
                                           .launcher = launcher,
                                           .sleep = sleep}),
      editors(EditorEnv{.form = window.form,
                        .m = settings,
                        .det = detection.detector.opt,
                        .store = store,
                        .services = services,
                        .updateThreshold =
                            [this] {
                              // The threshold is first recomputed from the detector's state, and
                              // then the fresh value is returned, so the caller gets the threshold
                              // after the update and not the old one.
                              UpdateThreshold(detection.detector);
                              return detection.detector.DetectionThreshold;
                            },
                        .initAlarm =
                            [this](int16_t rate, int16_t distance) {
                              // Until location.cStrikeAlarm has been made, a new rate or distance
                              // is dropped and not stored for later.
                              if (location.cStrikeAlarm) location.cStrikeAlarm->Init(rate, distance);
                            },
                        .setPreDrift = [this](double value) { locationHandlers.SetPreDrift(value); },
                        .redrawMap = [this] { map.UpdateMapPicture(); },
                        .mapPictureChosen = [this] { viewHandlers.MapPictureChosen(); },
                        .radarBackgroundChosen = [this] { viewHandlers.RadarBackgroundChosen(); },
                        .drawPictureHeader = [this](PictureBox& picture,
                                                    PictureBox& clean) { publisher.DrawPictureHeader(picture, clean); },
                        .setOwnName = [this](const std::string& name) { Slot(location.Mappers, 0).sRemoteName = name; },
                        .setShownCorrectionAngle =
                            [this](double degrees) {
                              // This sets the angle in the slot of the shown station
                              // (settings.MapperIndex), unlike setOwnName, which always writes
                              // slot 0.
                              Slot(location.Mappers, settings.MapperIndex).dCorrectionAngle = degrees;
                            },
                        .correctionChanged = [this] { calibrationHandlers.DrawpSDCurve(); },
                        .setShownAddress = [this](const std::string& address) { SetShownAddress(address); }}),
      detectionTick(DetectionTickEnv{services, terminator, launcher, window.form, detection.Timer2,
                                     detection.StopWatchTimer1, net.LastServerLine, detection.AudioFile, sleep},
                    detection.tick),
      detectionHandlers(DetectionHandlersEnv{
          .detector = detection.detector,
          .form = window.form,
          .report = report,
          .services = services,
          .stopWatchTimer1 = detection.StopWatchTimer1,
          .timerDelay = detection.TimerDelay,
          .network = network,
          .road = road}),
      road(DetectionRoadEnv{
          .form = window.form,
          .settings = settings,
          .detectorOptions = detection.detector.opt,
          .trail = detection.trail,
          .colours = window.colours,
          .report = report,
          .services = services,
          .preciseTime = preciseTime,
          .clockDrift = detection.cClockDrift,
          .stationList = location.stationList,
          .network = network,
          .location = locationHandlers}),
      network(NetworkEnv{
          .net = net,
          .stations = stationSlots_,
          .controls = NetworkControls::Of(window.form),
          .settings = settings,
          .services = services,
          .store = store,
          .launcher = launcher,
          .clipboard = clipboard,
          .terminator = terminator,
          .preciseTime = preciseTime,
          .lastPulseTime = detection.detector.LastPulseTime,
          .handOnReceived = [this](const Socket& from, int16_t slot, ReceivedDetection& d,
                                   const std::string& line) { return road.Remote(from, slot, d, line); },
          .sleep = sleep}),
      icons(StationIconsEnv{.Mappers = location.Mappers,
                            .Picture4 = window.form.Picture4,
                            .Picture6 = window.form.Picture6,
                            .Picture7 = window.form.Picture7,
                            .ShapeMapperIndex = window.form.ShapeMapperIndex,
                            .ShapeCircle = window.form.ShapeCircle,
                            .LineUbound = window.form.LineUbound,
                            .LineLBound = window.form.LineLBound,
                            .whoIs = WhoIsLabelsOf(window.form),
                            .store = store,
                            .services = services,
                            .HomeX = location.HomeX,
                            .HomeY = location.HomeY,
                            .Longitude = settings.Longitude,
                            .Latitude = settings.Latitude,
                            .MapperIndex = settings.MapperIndex,
                            .lGreyColor = window.colours.lGreyColor,
                            .overlayPage =
                                [this] {
                                  // The overlay page counts as shown only when both tab checks
                                  // hold at once; either one alone gives false.
                                  return calibrationHandlers.IsSSTab3Page1() && calibrationHandlers.IsSSTab4Page1();
                                }}),
      map(MapRedrawEnv{.Mappers = location.Mappers,
                       .plot = location.plot,
                       .mapView = mapView,
                       .icons = icons,
                       .services = services,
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
                             // The locator settings are asked for anew at each call, so a changed
                             // setting is seen at the next redraw without rebuilding the map.
                             return locationHandlers.Settings();
                           },
                       .clientSlots = [this] { return stationChooser.ClientSlots(); },
                       .runDetectionTick = [this] { detectionTick.Timer1_Timer(); },
                       .drawPictureHeader =
                           [this] { publisher.DrawPictureHeader(window.form.Picture4, window.form.Picture8); }}),
      viewHandlers(ViewHandlersEnv{.controls = ViewControls::Of(window.form), .view = window.map,
                                   .settings = settings, .location = location, .detection = detection,
                                   .store = store, .services = services, .editors = editors, .map = map,
                                   .chooser = stationChooser, .calibration = calibrationHandlers}),
      stationChooser(StationChooserEnv{.controls = ChooserControls::Of(window.form), .view = window.map,
                                       .settings = settings, .location = location, .net = net,
                                       .clockDrift = detection.cClockDrift, .store = store, .services = services,
                                       .colours = window.colours, .network = network, .icons = icons, .map = map,
                                       .calibration = calibrationHandlers}),
      calibrationHandlers(CalibrationHandlersEnv{.controls = CalibrationControls::Of(window.form),
                                                 .view = window.map, .settings = settings, .location = location,
                                                 .services = services, .editors = editors, .icons = icons,
                                                 .map = map, .chooser = stationChooser}),
      splash(SplashEnv{.services = services,
                       .stopWatchPing = net.StopWatchPing,
                       .mainWindow = window.form.Form,
                       .productName = kAppName}),
      publisher(PublishEnv{.form = window.form,
                           .m = settings,
                           .clientIndex = net.ClientIndex,
                           .services = services,
                           .launcher = launcher,
                           .store = store,
                           .terminator = terminator,
                           .hostName = [this] { return net.sckServer.at(net.ListenIndex)->LocalHostName(); },
                           .saveStationList = [this] { location.stationList->StationListSave(); },
                           .sleep = sleep}),
      developer(DeveloperEnv{.form = window.form,
                             .mappers = location.Mappers,
                             .m = settings,
                             .homeX = location.HomeX,
                             .homeY = location.HomeY,
                             .services = services,
                             .terminator = terminator,
                             .random = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); },
                             .doEvents =
                                 [this] {
                                   // doEvents may have been given empty; then the developer's call
                                   // does nothing.
                                   if (doEvents) doEvents();
                                 },
                             // The test pairs use the second client's
                             // synchronisation picture and read-outs.
                             .mapUpdate = [this](const MapUpdateInput& in, double& longitude, double& latitude) {
                               // Its bearing boxes keep no bearings between two detections.
                               MapUpdateView view = locationHandlers.View(1);
                               // view is a local copy of client 1's view, so clearing its bearings
                               // pointer here changes only what this MapUpdate call is given.
                               view.bearings = nullptr;
                               // The strike is placed relative to the shown station's slot, with
                               // the locator settings as they are at this call.
                               const LocatedStrike strike = mapView.MapUpdate(
                                   Slot(location.Mappers, settings.MapperIndex), in, locationHandlers.Settings(), view);
                               // When no strike is located, longitude and latitude are left as the
                               // caller passed them.
                               if (!strike.located()) return;
                               longitude = strike.StrikeLongitude;
                               latitude = strike.StrikeLatitude;
                             }}),
      heartbeat(HeartbeatEnv{.services = services,
                             .settings = settings,
                             .detection = detection,
                             .location = location,
                             .OptionScan = window.form.OptionScan,
                             .network = network,
                             .locationHandlers = locationHandlers,
                             .map = map,
                             .stationChooser = stationChooser,
                             .calibration = calibrationHandlers,
                             .publisher = publisher}),
      stationSlots_(location, icons, stationChooser) {
  FormControls& form = window.form;
  // The controls take their design values here, before any handler is attached below.
  SetDesignValues(form);
  // The folder lists start where the program runs. There are no drive
  // letters here: the drive list holds the one root.
  form.Drive1.AddItem("/");
  // The drive list holds the single root "/" as both its one item and its shown text.
  form.Drive1.SetDesignText("/");
  // The folder list and the file list both start at the working folder, as item, text and path.
  form.Dir1.AddItem(files.WorkDir().string());
  form.Dir1.SetDesignText(files.WorkDir().string());
  form.File1.Path = files.WorkDir().string();

  // Each subsystem wires its own controls. The buttons wired in WireWindowButtons and the handlers
  // set below are the ones no subsystem wires.
  editors.Wire();
  viewHandlers.Wire();
  stationChooser.Wire();
  calibrationHandlers.Wire();
  WireWindowButtons();
  // The tick reaches the detection handlers through this pointer, which is set only once both
  // members exist.
  detectionTick.client = &detectionHandlers;
  form.Text5.DblClick = [this] { detectionHandlers.Text5_DblClick(); };
  // Besides this timer, the locator and the map also run Timer1_Timer directly through their
  // lambdas.
  detection.Timer1.OnTimer = [this] { detectionTick.Timer1_Timer(); };
  detection.Timer2.OnTimer = [this] { detectionTick.Timer2_Timer(); };
  // The dead-time timer is enabled as the window is made, so it also fires
  // once 200 ms after start.
  detection.TimerDelay.OnTimer = [this] { detectionHandlers.TimerDelay_Timer(); };
  // kDeadTimeMs is the dead-time interval. The timer is enabled here rather than later in
  // start-up.
  detection.TimerDelay.SetInterval(kDeadTimeMs);
  detection.TimerDelay.SetEnabled(true);

  // The sockets as the window has them, each event handled with its
  // element number.
  network.Wire();
  // The server-state list is filled when it takes the focus; a chosen
  // address goes to the clipboard for the ignore list.
  form.CmbStateServer.GotFocus = [this] { network.FillServerStateList(); };
  form.CmbStateServer.Click = [this] { network.CmbStateServer_Click(); };
  // The chosen server state is validated when the list loses the focus, not on each click.
  form.CmbStateServer.LostFocus = [this] { network.CmbStateServer_Validate(); };
  // The synchronisation page: its buttons and the clear command act on the
  // shown station's picture; a click on any read-out acts as one on that
  // picture.
  form.cmdLeft.Click = [this] { locationHandlers.cmdLeft_Click(); };
  form.cmdRight.Click = [this] { locationHandlers.cmdRight_Click(); };
  form.cmdClearPicSync.Click = [this] { locationHandlers.cmdClearPicSync_Click(); };
  // For each index i of PicSync, the five read-outs of that row are wired. Every one of them
  // passes net.ClientIndex as it stands at the click, not i. So with ClientIndex 1, a click on a
  // row-3 label acts on client 1's picture.
  for (std::size_t i = 0; i < form.PicSync.size(); ++i) {
    for (Label* l : {&form.lblAvgDiffTime[i], &form.lblPrevAvgDiffTime[i], &form.txtDiffTime[i],
                     &form.lblRemoteSampleCountCorrelated[i], &form.lblRemoteSampleCount[i]})
      l->Click = [this] { locationHandlers.PicSync_Click(net.ClientIndex); };
  }
  // Timer3 belongs to heartbeat itself, which both owns the timer and handles its ticks.
  heartbeat.Timer3.OnTimer = [this] { heartbeat.Timer3_Timer(); };

  // Every read of the station list, at start and while the station runs,
  // keeps a damaged list aside before anything can write over it. A read
  // while the station runs (the minute's check, or the read before a write
  // of a list changed outside) may bring the shown station another
  // correction angle, and a station that moved its place's table: the
  // correction curve follows.
  location.stationList = std::make_unique<StationList>(StationListEnv{
      .mappers = location.Mappers,
      .services = services,
      .optStationListUpdate = form.optStationListUpdate,
      .cmbRemoteHost = form.cmbRemoteHost,
      .icons = form.Picture7,
      .tableRead = [this] { calibrationHandlers.DrawpSDCurve(); },
      .fileRead =
          [this](const FileRead& read) {
            // While window.bInitialising is set, a damaged list is only kept aside, under
            // start-up's procedure name, and the correction curve is not redrawn. Later reads are
            // reported under StationListGet and also redraw the curve.
            if (window.bInitialising) {
              KeepIfDamaged("FrmPeltrovan.Form_Initialize", kStationListFile, read);
              return;
            }
            KeepIfDamaged("ClassMapper.StationListGet", kStationListFile, read);
            calibrationHandlers.DrawpSDCurve();
          }});

  // The saves that report nothing to their callers (a calibration table's)
  // still reach the error log.
  files.SetFailureReport([this](std::string_view who, const VbError& e) { LogFailedSave(log, who, e); });
  // A damaged file held because no copy of it could be kept, kept at last.
  files.SetCopyKept([this](std::string_view file, const std::string& copy) { Say(CopyKeptReport(log, file, copy)); });
}

// Both callbacks set on files in the constructor capture this. They are emptied here so that a
// later report from files cannot call into a station that is gone.
Station::~Station() {
  files.SetFailureReport({});
  files.SetCopyKept({});
}

// KeepDamagedFile does the keeping and logging under procName and returns a line to report. Say
// then puts that line on the terminal as well; an empty line adds nothing there.
void Station::KeepIfDamaged(std::string_view procName, std::string_view file, const FileRead& read) {
  Say(KeepDamagedFile(log, procName, file, read));
}

void Station::Say(const std::string& line) {
  // Nothing is written when there is nothing to say or no terminal was given. std::endl flushes
  // the line at once.
  if (!line.empty() && terminal) *terminal << line << std::endl;
}

// Each button's click except cmdTestLineNumber's runs inside AtEdge, with the handler's procedure
// name and the log. cmdTestLineNumber's handler is attached on its own.
void Station::WireWindowButtons() {
  FormControls& f = window.form;
  f.Command1.Click = AtEdge(log, "Command1_Click", [this] { splash.Command1_Click(); });
  f.cmdEditStationList.Click =
      AtEdge(log, "cmdEditStationList_Click", [this] { publisher.cmdEditStationList_Click(); });
  f.cmdExplorer.Click = AtEdge(log, "cmdExplorer_Click", [this] { publisher.cmdExplorer_Click(); });
  f.cmdHomePage.Click = AtEdge(log, "cmdHomePage_Click", [this] { publisher.cmdHomePage_Click(); });
  f.cmdTestFtp.Click = AtEdge(log, "cmdTestFtp_Click", [this] { publisher.cmdTestFtp_Click(); });
  f.cmdTestCalc.Click = AtEdge(log, "cmdTestCalc_Click", [this] { developer.cmdTestCalc_Click(); });
  f.cmdTestLineNumber.Click = [this] { developer.cmdTestLineNumber_Click(); };
}

void Station::SetShownAddress(const std::string& address) {
  // The new address is stored in the shown station's slot first, so a connection made again after
  // the close below goes towards it.
  Slot(location.Mappers, settings.MapperIndex).sIP = address;
  // Only the shown station's connection starts again, towards the new
  // address; the others are left alone.
  for (int16_t i = 0; i < net.NumClients; ++i) {
    // at() throws if net.NumClients exceeds the number of client sockets.
    const Socket& socket = *net.sckClient.at(static_cast<std::size_t>(i));
    // A socket is closed only when its tag names the shown slot and it is not already closed. For
    // example, with MapperIndex 2 and sockets tagged 1 (open), 2 (open) and 2 (closed), only the
    // second one is closed.
    if (NetworkHandlers::TagSlot(socket) == settings.MapperIndex && socket.State() != kSckClosed)
      network.sckClient_Close(i);
  }
}

}  // namespace pv
