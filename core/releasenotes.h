#pragma once
// The release notes that the splash window writes beside the program each
// time it is loaded: the version history, newest first.
#include <span>
#include <string>

#include "platform/files.h"

namespace pv {

// In the working folder; the name keeps the version as it was released.
inline constexpr const char* kReleaseNotesFile = "PV V8.05.31 ReleaseNotes.txt";

// The lines of the file, without their line ends.
std::span<const char* const> ReleaseNotesLines();

// The whole file: every line followed by CR LF.
std::string ReleaseNotesText();

// Writes the file anew, replacing an older one. Raises the file errors of
// Files (nothing is written then).
void WriteReleaseNotes(const Files& files);

}  // namespace pv
