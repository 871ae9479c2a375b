#pragma once
// The program's command line: what it asks for, the usage and version
// texts, and whether the station runs with a window. Read before anything
// else happens, so that asking for help or giving a bad option touches no
// file and takes no lock.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// The program's exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFolderTaken = 1;  // another station runs in the folder
inline constexpr int kExitBadOption = 2;

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  bool noWindow = false;  // --no-window
  std::string refusal;    // with Refuse: the one line for stderr
};

// Reads the arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "Peltrovan 8.5.31".
std::string VersionLine();

// The usage text for --help; `settingsFile` is where the settings store
// keeps this user's settings.
std::string UsageText(const std::string& settingsFile);

// Whether the station runs without a window: asked for, or no display to
// show one on (no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM that
// names another platform). `env` gives a variable's value, empty when unset.
bool RunsWithoutWindow(const CommandLine& cl, const std::function<std::string(const char*)>& env);

}  // namespace pv
