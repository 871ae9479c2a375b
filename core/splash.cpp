/*
 * Runs the logic of the splash window, which also serves as the about window. The constructor
 * names the controls and wires the timer and label clicks to their handlers. Load puts the design
 * values in place once and runs Form_Load; Unload stops the timer and hides the form. Every way
 * out, whether the timer, a click or a key, goes through Timer1_Timer, which unloads the window
 * and shows the main window. The loaded_ flag makes Load and Unload do nothing when repeated, so
 * Show, ZOrder and Command1_Click may be called in either state.
 */
#include "core/splash.h"

#include <utility>

#include "core/datafile.h"
#include "core/releasenotes.h"
#include "platform/proc.h"

namespace pv {

namespace {

constexpr int kDesignInterval = 60000;  // ms
constexpr int kCloseAfter = 5000;       // ms

}  // namespace

SplashScreen::SplashScreen(SplashEnv env) : e_(std::move(env)) {
  controls.Form.Name = "frmSplash";
  controls.lblProductName.Name = "lblProductName";
  controls.lblVersion.Name = "lblVersion";
  controls.Form.SetVisible(false);
  controls.Timer1.OnTimer = [this] { Timer1_Timer(); };
  controls.lblProductName.Click = [this] { lblProductName_Click(); };
  controls.lblVersion.Click = [this] { lblVersion_Click(); };
}

void SplashScreen::Load() {
  if (loaded_) return;
  loaded_ = true;
  SplashControls& c = controls;
  c.Form.SetCaption("");
  c.lblProductName.SetCaption("Product name");
  c.lblVersion.SetCaption("Version");
  // The 60000 ms design interval stands only until Form_Load, which sets 5000 ms right after.
  c.Timer1.SetInterval(kDesignInterval);
  c.Timer1.SetEnabled(true);
  Form_Load();
}

void SplashScreen::Unload() {
  if (!loaded_) return;
  loaded_ = false;
  controls.Timer1.SetEnabled(false);
  controls.Form.SetVisible(false);
}

void SplashScreen::Show() {
  Load();
  controls.Form.SetVisible(true);
}

void SplashScreen::ZOrder() {
  Load();
  controls.Form.ZOrder();
}

void SplashScreen::Form_Load() {
  SplashControls& c = controls;
  // Each statement runs on its own under Mode::Skip: a failing one is passed over and the next
  // still runs, so a failed caption still leaves the close timer started. Version 8.5.31 gives
  // "Version 8.5.31".
  Proc::run(e_.services.log.err, {.name = "frmSplash.Form_Load", .mode = Mode::Skip}, [&](Proc& p) {
    p([&] {
      c.lblVersion.SetCaption("Version " + std::to_string(e_.services.version.major) + "." + std::to_string(e_.services.version.minor) + "." +
                              std::to_string(e_.services.version.revision));
    });
    p([&] { c.lblProductName.SetCaption(e_.productName); });
    p([&] { e_.stopWatchPing = std::make_unique<CStopWatchMM>(e_.services.clock); });
    // The close timer runs 5 seconds from now, whatever its design says.
    p([&] { c.Timer1.SetEnabled(false); });
    p([&] { c.Timer1.SetInterval(kCloseAfter); });
    p([&] { c.Timer1.SetEnabled(true); });
    SaveOrLog(p, e_.services.log, [&] { WriteReleaseNotes(e_.services.files); });
  });
}

void SplashScreen::Timer1_Timer() {
  Unload();
  e_.mainWindow.SetVisible(true);
}

void SplashScreen::Form_Click() { Timer1_Timer(); }
void SplashScreen::Form_KeyPress(int) { Timer1_Timer(); }
void SplashScreen::lblProductName_Click() { Timer1_Timer(); }
void SplashScreen::lblVersion_Click() { Timer1_Timer(); }

void SplashScreen::Command1_Click() {
  // Loading first lets Form_Load start the 5-second timer, which is then stopped, so the about
  // window stays until a click or a key.
  Load();
  controls.Timer1.SetEnabled(false);
  controls.Form.SetVisible(true);
}

void SplashScreen::Picture10_Click() { Show(); }

}  // namespace pv
