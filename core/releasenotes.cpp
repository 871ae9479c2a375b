/*
 * Holds the version history as a fixed table of lines, newest release first, each release being a
 * title line, a rule line and its notes. ReleaseNotesLines hands the table out as a read-only
 * span, ReleaseNotesText joins the lines with CR LF, and WriteReleaseNotes writes that text to
 * kReleaseNotesFile through Files. Nothing here changes after start-up, and the table is the only
 * data.
 */
#include "core/releasenotes.h"

#include <array>

namespace pv {

namespace {

// The rule under each version title, so every entry uses the same literal; it is undefined after
// the table, so the name stays local to this file.
#define PV_RULE "================================================================================="

// The element type (const char*) and the size are deduced from the initialisers, so adding or
// removing a line needs no other change. Continuation lines start with three blanks to line up
// under the text of the note above them.
constexpr std::array kLines = {
    "PV V8.5.31",
    PV_RULE,
    "NEW",
    "1. Noise background calculation is now continuous even if logging is off.",
    "2. Improved correlator. Less rejected detections that should have been used.",
    "3. Filter for quality of strong detections where N-S and E-W is out of fase.",
    "   Rejected detections will also not be plotted in the other displays.",
    "BUG FIX",
    "1. Calculaion of clock drift.",
    "2. Switching between auto and manual threshold did not recalculate threshold.",
    "3. Realtime clock could be on without possibility to switch it off. It is off at restart of program.",
    "PV V8.5.18",
    PV_RULE,
    "NEW",
    "1. Clock drift scan of the selected station, started with the Scan option.",
    "2. Alarm program is called with strike rate, distance and position of the strike.",
    "BUG FIX",
    "1. Station list was not saved when the program was closed during a ping.",
    "PV V8.5.17",
    PV_RULE,
    "NEW",
    "1. Ignore list: connections from addresses in IgnoreList.txt are refused.",
    "BUG FIX",
    "1. Server state list showed stations that had already disconnected.",
    "2. Age of strikes on the map was one minute too long.",
    "PV V8.4.20",
    PV_RULE,
    "NEW",
    "1. TOA filter: pairs whose arrival time differs too much from the recent pairs",
    "   are not plotted.",
    "2. Focus window averages strikes that lie close together.",
    "BUG FIX",
    "1. Map redraw after a change of the correction angle used the old angle.",
    "PV V8.3.30",
    PV_RULE,
    "NEW",
    "1. Drag and drop calibration of the bearing tables on the map.",
    "2. Undo of the last calibration.",
    "BUG FIX",
    "1. Calibration file was not moved when the station position changed.",
    "2. Degree, minute and second boxes did not accept a negative position.",
    "PV V8.3.15",
    PV_RULE,
    "1. Matched pairs are kept in pMA.dat and plotted again after a restart.",
    "2. Map is redrawn with the current calibration when it is opened.",
    "PV V8.3.2",
    PV_RULE,
    "1. Link output on port 4712 for an outside strike viewer.",
    "PV V8.2.24",
    PV_RULE,
    "1. Stations pass on the stations they have heard of.",
    "2. Stations not heard from for 25 minutes are pinged.",
    "PV V8.2.10",
    PV_RULE,
    "1. Synchronisation picture per listened station with the time difference of",
    "   the matched detections.",
    "PV V8.2.8",
    PV_RULE,
    "1. Correlation log Corr_YYYYMMDD with every matched pair.",
    "PV V8.1.26",
    PV_RULE,
    "1. Pictures are published every 10 minutes with publish.bat or the FTP script.",
    "2. History picture of yesterday is kept as picture5yesterday.bmp.",
    "PV V7.12.30",
    PV_RULE,
    "1. Station list with up to 100 stations, edited with the Edit StationList button.",
    "PV V7.12.6",
    PV_RULE,
    "1. Automatic threshold follows the noise background.",
    "PV V7.12.5",
    PV_RULE,
    "1. Daily detection log in the folder Data.",
    "PV V7.12.3",
    PV_RULE,
    "1. Direction display with fading trail and 24 hour history picture.",
    "PV V7.12.2",
    PV_RULE,
    "1. First release.",
};

#undef PV_RULE

}  // namespace

// The span points at the static table itself, so it stays valid for the whole run and its length
// always equals the number of entries.
std::span<const char* const> ReleaseNotesLines() { return kLines; }

std::string ReleaseNotesText() {
  // Each line, the last one included, gets "\r\n" after it, so the text ends with a line end: the
  // lines "a" and "b" give "a\r\nb\r\n".
  std::string text;
  for (const char* line : kLines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// The whole text is built before the single WriteAll call, so the file receives it in one write.
void WriteReleaseNotes(const Files& files) { files.WriteAll(kReleaseNotesFile, ReleaseNotesText()); }

}  // namespace pv
