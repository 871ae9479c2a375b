#pragma once
// The detection displays:
//  - the direction display (Picture1 with its clean copy Picture9): a white
//    2 x 2 dot for the latest pulse at its bearing, strong pulses near the
//    centre and weak ones near the circle, and a fading trail of the last
//    1000 earlier dots, kept across runs in "pXY.dat";
//  - the 24-hour history (Picture5): one point per good detection at the
//    hour of day across and the bearing folded to 0..180 down, keeping per
//    pixel the brightest palette colour seen;
//  - the two trigger pictures (Picture2, Picture3): the detector keeps their
//    rings (ScopeState, ScopeStateXY in detection/detector.h) and draws on a
//    ScopeCanvas; PictureScopeCanvas below puts that drawing on a Picture.
//
// Colours are red + 256 x green + 65536 x blue.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/fileread.h"
#include "core/mathutil.h"
#include "detection/detectionlog.h"
#include "detection/detector.h"
#include "platform/files.h"
#include "platform/picture.h"

namespace pv {

// ---- direction display ------------------------------------------------------

inline constexpr int kTrailEntries = 1001;                   // entries 0 to 1000
inline constexpr int kTrailVisible = 996;                    // entries below this are drawn
inline constexpr Color kLocalPulseColour = 65535;            // yellow, RGB(255, 255, 0)
inline constexpr Color kRemotePulseColour = 16776960;        // cyan, RGB(0, 255, 255)
inline constexpr Color kRadarMarkColour = Rgb(255, 255, 0);  // centre mark and circle
inline constexpr Color kDotColour = Rgb(255, 255, 255);
inline constexpr const char* kTrailFile = "pXY.dat";

// The direction display's trail and dot. Positions are relative to the
// picture centre with y counted upwards. Entry 0 is the dot that the last
// pulse replaced; entries 1 to 1000 are older, in order of age.
struct RadarTrail {
  std::array<int32_t, kTrailEntries> pXYX{};
  std::array<int32_t, kTrailEntries> pXYY{};
  // The colour the caller gave each entry: kLocalPulseColour,
  // kRemotePulseColour, or 0 (loaded or cleared).
  std::array<int32_t, kTrailEntries> pXYColor{};
  // The current white dot, relative to the centre.
  int32_t dotX = 0;
  int32_t dotY = 0;
  // The pixels that the dot covers, read before it was drawn: (x, y),
  // (x + 1, y), (x + 1, y + 1), (x, y + 1). kNoColor while no dot has been
  // drawn on the current picture, so that nothing is put back then.
  std::array<Color, 4> saved{kNoColor, kNoColor, kNoColor, kNoColor};
};

// Moves the white dot to a new pulse: puts back the pixels under the old
// dot, redraws the centre mark and the trail one place older (PlotpXY), makes
// the old dot trail entry 0 in `colour`, and draws the new dot. The distance
// from the centre is (maxDb - energy) / (maxDb - minDb) of (ScaleHeight / 2
// - 4), the energy first held inside minDb..maxDb; an empty range (minDb
// equal to maxDb) puts an energy at or above it at the centre and any other
// on the outer radius. Reports a failure as "RadarUpdate".
void RadarUpdate(RadarTrail& trail, Picture& pic, const Picture& cleanPic, double direction,
                 double energyDb, double minDb, double maxDb, Color colour, ReportEnv& env);

// Draws the centre mark and the trail; a non-zero shift first moves every
// entry one place older (entry 1000 is lost, entry 0 stays as well). Entries
// 1 to 995 fade with age from bright yellow (local) or cyan (remote) to
// black; entries 996 to 1000 are wiped with the colour of cleanPic.
// No error handling of its own.
void PlotpXY(RadarTrail& trail, Picture& pic, const Picture& cleanPic, int32_t shift);

// Entries 1 to 1000 become 0 (positions and colours); entry 0 stays.
void ClearpXY(RadarTrail& trail);

// Reads the positions of "pXY.dat" ("x,y" per line, entries 0 to 1000 in
// order). A missing file changes nothing; reading stops silently at the end
// of a short file or at the first line that is not two whole numbers, and
// the entries read so far are kept. Colours are not touched. Says whether
// the file read whole: 1001 such lines (core/datafile.h).
FileRead LoadpXY(RadarTrail& trail, const Files& files);
// The text of "pXY.dat": 1001 lines "x,y" with CR LF.
std::string TrailFileText(const RadarTrail& trail);
// Writes "pXY.dat", replacing it. Raises the file errors of Files.
void SavepXY(const RadarTrail& trail, const Files& files);

// The outer circle of the (square) direction display: around
// (h / 2, h / 2) with radius h / 2 - 1, h being the scale height.
void DrawRadarCircle(Picture& pic);

// Rebuilds the direction display: loads `mapFilenamePicture1` (relative to
// the working folder) as its background when the name is set and the file
// exists, otherwise wipes its drawing and keeps the background; draws the
// circle; gives the clean copy `picture9` that image; draws the trail.
// No error handling of its own.
void LoadRadarMap(RadarTrail& trail, Picture& picture1, Picture& picture9, const Files& files,
                  std::string_view mapFilenamePicture1);

// ---- 24-hour history ----------------------------------------------------------

// Where a detection lands on the history picture: x the hour of the day
// (0 to below 24), y the direction folded to 0..180 (180 itself stays).
struct HistoryPoint {
  double x = 0;
  double y = 0;
};
HistoryPoint HistoryPosition(double date, double direction);

// The palette index of an energy: (energy - lo) * 255 / (hi - lo) to the
// nearest whole number and held in 0..255, with lo and hi the range taken
// to whole numbers; 255 when they are equal. Raises 6 for NaN or a range
// beyond 16 bits.
int32_t HistoryPaletteIndex(double energyDb, double minDb, double maxDb);

// One point of the history picture (scaled 24 across, 180 down): the pixel
// takes, per component, the larger of its colour and the palette colour of
// the energy. Reports a failure as "UpdateDisplay".
void UpdateDisplay(double date, double direction, double energyDb, double minDb, double maxDb,
                   Picture& pic, const ColourTables& palette, ReportEnv& env);

// ---- trigger pictures ---------------------------------------------------------

// The trigger pictures' background, RGB(0, 0, 64).
inline constexpr Color kScopeBackColour = Rgb(0, 0, 64);

// Puts the detector's trigger-picture drawing on a Picture. Each drawing
// call is one statement of the reporting procedure `procName`
// ("ScopeTrigger" for the amplitude picture, "ScopeTriggerXY" for the x-y
// picture): it sets that name in the ErrorContext, and a failure is
// reported through RuntimeError; Retry draws again, Abort ends the program,
// any other answer leaves the drawing undone and the detector goes on.
class PictureScopeCanvas final : public ScopeCanvas {
 public:
  PictureScopeCanvas(Picture& pic, std::string procName, ReportEnv& env);
  int32_t BackColor() const override { return pic_.BackColor(); }
  void PSet(double x, double y, int32_t colour) override;
  void Line(double x1, double y1, double x2, double y2, int32_t colour) override;

 private:
  template <class F>
  void Draw(F&& draw);

  Picture& pic_;
  std::string procName_;
  ReportEnv& env_;
};

}  // namespace pv
