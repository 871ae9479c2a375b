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
      detectionHandlers(*this) {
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
}

}  // namespace pv
