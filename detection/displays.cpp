#include "detection/displays.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <numbers>
#include <string>
#include <utility>

#include "core/datafile.h"
#include "platform/checked.h"
#include "platform/proc.h"
#include "platform/vberror.h"

namespace pv {

namespace {

// The centre of a picture in its own scale, as whole numbers.
struct Centre {
  int32_t x;
  int32_t y;
};
Centre CentreOf(const Picture& pic) {
  return {CLng(pic.ScaleWidth() / 2), CLng(pic.ScaleHeight() / 2)};
}

// The centre mark: a short horizontal bar and a vertical one from near the
// top edge down to just below the centre.
void DrawCentreMarkH(Picture& pic, Centre c) {
  pic.Line(c.x - 2.0, c.y, c.x + 3.0, c.y, kRadarMarkColour);
}
void DrawCentreMarkV(Picture& pic, Centre c) { pic.Line(c.x, 2, c.x, c.y + 3.0, kRadarMarkColour); }

// Pixel k of the 2 x 2 dot whose top-left lies at (x, y) relative to the
// centre, y upwards: (x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1) in
// picture rows. Computed in double so that no stored position can overflow.
double DotPixelX(Centre c, int32_t x, int k) {
  return static_cast<double>(c.x) + x + ((k == 1 || k == 2) ? 1 : 0);
}
double DotPixelY(Centre c, int32_t y, int k) {
  return static_cast<double>(c.y) - y + (k >= 2 ? 1 : 0);
}

// Distance of the dot from the centre for an energy. The energy is held in
// minDb..maxDb first (minDb checked first, as an inverted range then puts
// everything at the centre). An empty range would make the formula 0 / 0:
// there an energy at or above the range counts as strong (the centre) and
// any other as weak (the outer radius).
double DotRadius(double energyDb, double minDb, double maxDb, double scaleHeight) {
  const double outer = scaleHeight / 2 - 4;
  if (maxDb == minDb) return energyDb >= maxDb ? 0.0 : (outer < 0 ? 0.0 : outer);
  double e = energyDb;
  if (e < minDb) e = minDb;
  if (e > maxDb) e = maxDb;
  const double r = Finite((maxDb - e) * outer / (maxDb - minDb));
  return r < 0 ? 0.0 : r;
}

// n / d (d > 0) rounded to the nearest whole number, a half to the even
// neighbour, as the conversion to an integer rounds.
constexpr int RoundHalfEvenRatio(int n, int d) {
  int q = n / d;
  int r = n % d;
  if (r < 0) {
    r += d;
    --q;
  }
  if (2 * r > d || (2 * r == d && q % 2 != 0)) ++q;
  return q;
}

// The trail colours of entries 1 to 1000: the newest bright, fading through
// red (local) or blue (remote) to black. Every detection redraws the whole
// trail, so the ramp is worked out once.
struct TrailRamp {
  std::array<Color, kTrailEntries> local{};
  std::array<Color, kTrailEntries> remote{};
};
constexpr TrailRamp MakeTrailRamp() {
  TrailRamp t;
  for (int i = 1; i < kTrailEntries; ++i) {
    const int j = 1000 - i;
    int g = RoundHalfEvenRatio(500 - i, 2);
    const int k = RoundHalfEvenRatio(j, 4);
    if (g < 0) g = 0;
    t.local[static_cast<size_t>(i)] = RGB(k, g, 0);
    t.remote[static_cast<size_t>(i)] = RGB(0, g, k);
  }
  return t;
}
constexpr TrailRamp kTrailRamp = MakeTrailRamp();

Color TrailColour(int i, int32_t entryColour) {
  const auto u = static_cast<size_t>(i);
  return entryColour == kRemotePulseColour ? kTrailRamp.remote[u] : kTrailRamp.local[u];
}

// A whole number of a trail line: blanks around it are allowed, a
// fraction is rounded as the old integer read did.
bool ParseTrailValue(std::string_view text, int32_t& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return false;
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = CLng(v);  // raises 6 beyond 32 bits
  return true;
}

bool ParseTrailLine(std::string_view line, int32_t& x, int32_t& y) {
  const size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  return ParseTrailValue(line.substr(0, comma), x) && ParseTrailValue(line.substr(comma + 1), y);
}

}  // namespace

// ---- direction display ------------------------------------------------------

void RadarUpdate(RadarTrail& trail, Picture& pic, const Picture& cleanPic, double direction,
                 double energyDb, double minDb, double maxDb, Color colour, ReportEnv& env) {
  Proc::run(env.log.err, BeginReporting(env, "RadarUpdate"), [&](Proc& p) {
    Centre c{0, 0};
    p([&] { c.x = CLng(pic.ScaleWidth() / 2); });
    p([&] { c.y = CLng(pic.ScaleHeight() / 2); });
    // Put back what the old dot covered.
    for (int k = 0; k < 4; ++k) {
      p([&] {
        pic.PSet(DotPixelX(c, trail.dotX, k), DotPixelY(c, trail.dotY, k), trail.saved[k]);
      });
    }
    p([&] { DrawCentreMarkH(pic, c); });
    p([&] { DrawCentreMarkV(pic, c); });
    double r = 0;
    p([&] { r = DotRadius(energyDb, minDb, maxDb, pic.ScaleHeight()); });
    const double a = direction / 180 * std::numbers::pi;
    p([&] { PlotpXY(trail, pic, cleanPic, colour); });
    // The replaced dot becomes the newest trail entry.
    trail.pXYX[0] = trail.dotX;
    trail.pXYY[0] = trail.dotY;
    trail.pXYColor[0] = colour;
    p([&] { pic.PSet(DotPixelX(c, trail.dotX, 0), DotPixelY(c, trail.dotY, 0), colour); });
    p([&] { trail.dotX = CLng(r * std::sin(a)); });
    p([&] { trail.dotY = CLng(r * std::cos(a)); });
    for (int k = 0; k < 4; ++k) {
      p([&] {
        trail.saved[k] = pic.Point(DotPixelX(c, trail.dotX, k), DotPixelY(c, trail.dotY, k));
      });
    }
    for (int k = 0; k < 4; ++k) {
      p([&] { pic.PSet(DotPixelX(c, trail.dotX, k), DotPixelY(c, trail.dotY, k), kDotColour); });
    }
  });
}

void PlotpXY(RadarTrail& trail, Picture& pic, const Picture& cleanPic, int32_t shift) {
  const Centre c = CentreOf(pic);
  DrawCentreMarkH(pic, c);
  DrawCentreMarkV(pic, c);
  for (int i = kTrailEntries - 1; i >= 1; --i) {
    const auto u = static_cast<size_t>(i);
    if (shift != 0) {
      trail.pXYX[u] = trail.pXYX[u - 1];
      trail.pXYY[u] = trail.pXYY[u - 1];
      trail.pXYColor[u] = trail.pXYColor[u - 1];
    }
    const double x = static_cast<double>(c.x) + trail.pXYX[u];
    const double y = static_cast<double>(c.y) - trail.pXYY[u];
    if (i < kTrailVisible) {
      pic.PSet(x, y, TrailColour(i, trail.pXYColor[u]));
    } else {
      pic.PSet(x, y, cleanPic.Point(x, y));  // wipes the oldest entries
    }
  }
}

void ClearpXY(RadarTrail& trail) {
  for (size_t i = 1; i < static_cast<size_t>(kTrailEntries); ++i) {
    trail.pXYX[i] = 0;
    trail.pXYY[i] = 0;
    trail.pXYColor[i] = 0;
  }
}

FileRead LoadpXY(RadarTrail& trail, const Files& files) {
  std::string text;
  try {
    if (!files.FileExists(kTrailFile)) return {};  // no trail saved yet
    text = files.ReadAll(kTrailFile);
  } catch (const std::exception&) {
    return {};
  }
  std::string_view rest(text);
  std::size_t badLine = 0;
  for (size_t i = 0; i < static_cast<size_t>(kTrailEntries) && !rest.empty(); ++i) {
    const size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int32_t x = 0, y = 0;
    bool whole = false;
    try {
      whole = ParseTrailLine(line, x, y);
    } catch (const VbError&) {
    }
    if (!whole) {
      badLine = i + 1;
      break;
    }
    trail.pXYX[i] = x;
    trail.pXYY[i] = y;
  }
  return TextFileRead(text, static_cast<std::size_t>(kTrailEntries), badLine);
}

std::string TrailFileText(const RadarTrail& trail) {
  std::string text;
  text.reserve(static_cast<size_t>(kTrailEntries) * 12);
  for (size_t i = 0; i < static_cast<size_t>(kTrailEntries); ++i) {
    text += std::to_string(trail.pXYX[i]);
    text += ',';
    text += std::to_string(trail.pXYY[i]);
    text += "\r\n";
  }
  return text;
}

void SavepXY(const RadarTrail& trail, const Files& files) {
  files.WriteAll(kTrailFile, TrailFileText(trail));
}

void DrawRadarCircle(Picture& pic) {
  const double h = pic.ScaleHeight();
  pic.Circle(h / 2, h / 2, h / 2 - 1, kRadarMarkColour);
}

void LoadRadarMap(RadarTrail& trail, Picture& picture1, Picture& picture9, const Files& files,
                  std::string_view mapFilenamePicture1) {
  if (!mapFilenamePicture1.empty() && files.FileExists(mapFilenamePicture1)) {
    picture1.LoadPicture(files.Resolve(mapFilenamePicture1));
  } else {
    // Without a new background the old trail and dot would stay drawn on
    // the picture and in its clean copy, and "clear" would clear nothing.
    picture1.Cls();
  }
  // The dot is gone with the drawing: nothing to put back under it.
  trail.saved = {kNoColor, kNoColor, kNoColor, kNoColor};
  DrawRadarCircle(picture1);
  picture9.SetBackground(picture1);
  PlotpXY(trail, picture1, picture9, 0);
}

// ---- 24-hour history ----------------------------------------------------------

HistoryPoint HistoryPosition(double date, double direction) {
  HistoryPoint pt;
  pt.x = std::fabs(date - std::trunc(date)) * 24;
  pt.y = direction > 180 ? direction - 180 : direction;
  return pt;
}

int32_t HistoryPaletteIndex(double energyDb, double minDb, double maxDb) {
  const int16_t lo = CInt(minDb);
  const int16_t hi = CInt(maxDb);
  int32_t p = C_PALETTESIZE - 1;
  if (hi != lo) p = CLng((energyDb - lo) * 255 / (hi - lo));
  if (p < 0) p = 0;
  if (p > C_PALETTESIZE - 1) p = C_PALETTESIZE - 1;
  return p;
}

void UpdateDisplay(double date, double direction, double energyDb, double minDb, double maxDb,
                   Picture& pic, const ColourTables& palette, ReportEnv& env) {
  Proc::run(env.log.err, BeginReporting(env, "UpdateDisplay"), [&](Proc& p) {
    const auto i =
        static_cast<size_t>(p.value([&] { return HistoryPaletteIndex(energyDb, minDb, maxDb); }));
    const HistoryPoint pt = HistoryPosition(date, direction);
    const Color old = p.value([&] { return pic.Point(pt.x, pt.y); });
    const Color now =
        RGB(VarMax(RedOf(old), palette.PaletteR[i]), VarMax(GreenOf(old), palette.PaletteG[i]),
            VarMax(BlueOf(old), palette.PaletteB[i]));
    p([&] { pic.PSet(pt.x, pt.y, now); });
  });
}

// ---- trigger pictures ---------------------------------------------------------

PictureScopeCanvas::PictureScopeCanvas(Picture& pic, std::string procName, ReportEnv& env)
    : pic_(pic), procName_(std::move(procName)), env_(env) {}

template <class F>
void PictureScopeCanvas::Draw(F&& draw) {
  // The trigger pictures draw on some 200 frames of every pulse, and drawing
  // hardly ever fails: the reporting procedure is set up only for a failure.
  // Up to then this does what its start does: name the procedure in the
  // ErrorContext and clear the pending error (each only when it is not so
  // already, which on consecutive frames it is).
  const ErrorContext& ctx = env_.log.state.ctx;
  if (ctx.sErrProcName != procName_ || ctx.sErrPhase != "Init" ||
      ctx.lErrButtons != kAbortRetryIgnore)
    SetErrorContext(env_.log.state.ctx, procName_);
  const ErrState& err = env_.log.err;
  if (err.number != 0 || !err.description.empty() || !err.source.empty() || err.line != 0 ||
      !err.helpFile.empty() || err.helpContext != 0)
    env_.log.err.Clear();
  std::exception_ptr failure;
  try {
    draw();
    return;
  } catch (...) {
    failure = std::current_exception();
  }
  // The failure is handled as the statement's first run: reported, and
  // drawn again on Retry.
  Proc::run(env_.log.err, BeginReporting(env_, procName_), [&](Proc& p) {
    p([&] {
      if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
      draw();
    });
  });
}

void PictureScopeCanvas::PSet(double x, double y, int32_t colour) {
  Draw([&] { pic_.PSet(x, y, colour); });
}

void PictureScopeCanvas::Line(double x1, double y1, double x2, double y2, int32_t colour) {
  Draw([&] { pic_.Line(x1, y1, x2, y2, colour); });
}

}  // namespace pv
