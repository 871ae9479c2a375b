#pragma once
// The splash window: the program's picture, name and version, shown at
// start-up and closed after 5 seconds or at the first click or key; the
// same window serves as the about window. Loading it also makes the ping's
// stopwatch and writes the release notes.
//
// One instance exists at a time: it is loaded at its first use and gone
// when unloaded, so every later use loads it again (and so writes the
// release notes anew and restarts the ping's stopwatch).
//
// This is the window's logic on thin controls; the Qt window
// (app/frmsplash.h) shows the controls and passes on clicks and keys.
#include <cstdint>
#include <memory>
#include <string>

#include "core/controls.h"
#include "core/services.h"
#include "core/stopwatch.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/timer.h"
#include "platform/vberror.h"

namespace pv {

// The controls of the splash window.
struct SplashControls {
  SplashControls() = default;
  SplashControls(const SplashControls&) = delete;
  SplashControls& operator=(const SplashControls&) = delete;

  FormWindow Form;  // shown while visible
  Label lblProductName;
  Label lblVersion;
  Timer Timer1;  // the close timer
};

struct SplashEnv {
  // The working folder (the release notes go there), the clock, the
  // pending error of the skipped statements and the version shown.
  const Services& services;
  // The ping's stopwatch, which every load of the window makes anew.
  std::unique_ptr<CStopWatchMM>& stopWatchPing;
  FormWindow& mainWindow;  // made visible when the splash closes
  std::string productName;
};

class SplashScreen {
 public:
  explicit SplashScreen(SplashEnv env);

  SplashControls controls;

  bool Loaded() const { return loaded_; }

  // Shows the window without waiting for it, loading it first when needed.
  void Show();
  // A parameterless call that brings the window to the front.
  void ZOrder();

  // ---- the window's own events ----
  // Runs when the window is loaded; a failing statement is skipped.
  void Form_Load();
  // The close timer, also run by the clicks and keys: unloads the window and
  // makes the main window visible.
  void Timer1_Timer();
  void Form_Click();
  void Form_KeyPress(int keyAscii);
  void lblProductName_Click();
  void lblVersion_Click();

  // ---- the about page of the main window ----
  // The about window, which stays until a click or a key: the close timer
  // is stopped (loading the window first when needed).
  void Command1_Click();
  // The about window that closes itself after 5 seconds, or at a click or
  // a key.
  void Picture10_Click();

 private:
  // Puts the design values in place and runs Form_Load, unless loaded.
  void Load();
  void Unload();

  SplashEnv e_;
  bool loaded_ = false;
};

}  // namespace pv
