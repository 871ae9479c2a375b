// The map's plot touches only what changes; what it leaves must be what a
// repaint of the whole history leaves, pixel for pixel. A plain whole
// repaint is kept here as the reference, and both run side by side over
// long random sequences: ages that cross every step of the colour ramp,
// strikes on one pixel, a history that wraps, changes of Age, drawing by
// others between plots, full redraws, a new clean copy under the kept
// history, the clear command and a clock that goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/mathutil.h"
#include "location/mapplot.h"
#include "platform/checked.h"
#include "platform/clock.h"
#include "platform/picture.h"

namespace pv {
namespace {

constexpr int N = MapPlot::C_PLOTHISTORY;
constexpr double kSecond = 1.0 / 86400.0;

// The history repainted whole at every plot: entry 0 the newest, moved by
// copying.
class RepaintingPlot {
 public:
  RepaintingPlot() { pen.fill(kNoColor); }

  void Plot(Picture& map, const Picture& clean, double x, double y, int32_t shift, double now,
            int16_t age) {
    PenUp(map);
    Color color = 0;
    double time = 0.0;
    if (x > 0.0 && y > 0.0) {
      penX = CLng(x);
      penY = CLng(y);
      color = AgeColor(0.0, age);
      time = now;
    } else {
      penX = history[0].x;
      penY = history[0].y;
      color = AgeColor(now - history[0].time, age);
      time = history[0].time;
    }
    Repaint(map, clean, shift, now, age);
    history[0] = PlotEntry{penX, penY, color, time};
    map.PSet(penX, penY, color);
    PenDown(map);
  }
  void DrawAll(Picture& map, const Picture& clean, double now, int16_t age) {
    Repaint(map, clean, 0, now, age);
    penX = history[0].x;
    penY = history[0].y;
    PenDown(map);
  }
  void Add(const Picture& map, double x, double y, Color color, double time) {
    if (!InsidePicture(x, y, map.ScaleWidth(), map.ScaleHeight())) return;
    for (int i = N - 1; i > 0; --i) history[i] = history[i - 1];
    history[0] = PlotEntry{CLng(x), CLng(y), color, time};
  }
  void Clear() { history.fill(PlotEntry{}); }

  std::array<PlotEntry, N> history;
  int32_t penX = 0;
  int32_t penY = 0;
  std::array<Color, 4> pen;

 private:
  static Color Brighter(Color age, Color base) {
    if (base < 0) base = 0;
    return Rgb(std::max(RedOf(age), RedOf(base)), std::max(GreenOf(age), GreenOf(base)),
               std::max(BlueOf(age), BlueOf(base)));
  }
  void Repaint(Picture& map, const Picture& clean, int32_t shift, double now, int16_t age) {
    for (int i = N - 1; i >= (shift != 0 ? 1 : 0); --i) {
      if (shift != 0) history[i] = history[i - 1];
      PlotEntry& e = history[i];
      const Color base = clean.Point(e.x, e.y);
      const Color paint = i == N - 1 ? base : Brighter(AgeColor(now - e.time, age), base);
      if (shift != 0) e.color = paint;
      map.PSet(e.x, e.y, paint);
    }
  }
  void PenUp(Picture& map) {
    const int32_t xs[4] = {penX, penX + 1, penX + 1, penX};
    const int32_t ys[4] = {penY, penY, penY + 1, penY + 1};
    for (int k = 0; k < 4; ++k) map.PSet(xs[k], ys[k], pen[k]);
  }
  void PenDown(Picture& map) {
    const int32_t xs[4] = {penX, penX + 1, penX + 1, penX};
    const int32_t ys[4] = {penY, penY, penY + 1, penY + 1};
    for (int k = 0; k < 4; ++k) pen[k] = map.Point(xs[k], ys[k]);
    for (int k = 0; k < 4; ++k) map.PSet(xs[k], ys[k], MapPlot::kPenColor);
  }
};

// A clean copy with patches of every kind of colour: dark, and bright in
// one, two or all channels, so that strikes fade into the map at every
// stage of the ramp.
Raster PatchyMap(int width, int height, std::mt19937_64& gen) {
  std::uniform_int_distribution<int> channel(0, 255);
  std::vector<Color> patches;
  for (int k = 0; k < 12; ++k) patches.push_back(Rgb(channel(gen), channel(gen), channel(gen)));
  for (Color c : {Rgb(26, 36, 54), Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(10, 10, 250), Rgb(20, 250, 30),
                  Rgb(250, 40, 40), Rgb(255, 255, 0), Rgb(128, 128, 128)})
    patches.push_back(c);
  Raster r{width, height, std::vector<Color>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      r.pixels[static_cast<std::size_t>(y) * width + x] = patches[((x / 5) * 7 + (y / 4) * 3) % patches.size()];
  }
  return r;
}

// Both plots on maps of their own over one clean copy, driven alike.
struct SideBySide {
  SideBySide(int width, int height, uint64_t seed)
      : gen(seed), incremental(width, height), reference(width, height), clean(width, height) {
    NewMap();
    incremental.SetBackground(clean);
    reference.SetBackground(clean);
    plot.DrawAllLightningInPicture4(incremental, clean, now, age);
    ref.DrawAll(reference, clean, now, age);
  }

  // A new clean copy, as a full redraw takes one.
  void NewMap() { clean.SetBackground(PatchyMap(clean.Width(), clean.Height(), gen)); }

  void Plot(double x, double y, int32_t shift) {
    plot.MapUpdatePlot(incremental, clean, x, y, shift, now, age);
    ref.Plot(reference, clean, x, y, shift, now, age);
  }

  // Something else draws on both maps.
  template <class F>
  void Draw(F&& f) {
    f(incremental);
    f(reference);
  }

  // The full redraw: a fresh picture, a new clean copy, the history rebuilt
  // from stored strikes, the whole repaint. With `failing`, the redraw stops
  // after the rebuild, before the repaint.
  void FullRedraw(bool failing) {
    Draw([](Picture& p) { p.Cls(); });
    NewMap();
    Draw([&](Picture& p) { p.SetBackground(clean); });
    plot.ClearpX2();
    ref.Clear();
    std::uniform_real_distribution<double> xy(-1.0, clean.Width() + 1.0);
    std::uniform_real_distribution<double> minutes(0.0, 2.0 * age + 2.0);
    const int strikes = std::uniform_int_distribution<int>(0, N + 200)(gen);
    for (int k = 0; k < strikes; ++k) {
      const double x = xy(gen), y = xy(gen) * clean.Height() / clean.Width();
      const double time = now - minutes(gen) / 1440.0;
      plot.AddpXY2(incremental, x, y, AgeColor(now - time, age), time);
      ref.Add(reference, x, y, AgeColor(now - time, age), time);
    }
    if (failing) return;
    plot.DrawAllLightningInPicture4(incremental, clean, now, age);
    ref.DrawAll(reference, clean, now, age);
  }

  // Every pixel, every entry and the pen agree; the first difference is
  // named.
  ::testing::AssertionResult Same() const {
    const Raster a = incremental.Image(), b = reference.Image();
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        if (a.At(x, y) != b.At(x, y))
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << a.At(x, y) << " against "
                                               << b.At(x, y);
      }
    }
    for (int i = 0; i < N; ++i) {
      const PlotEntry& e = plot.Entry(i);
      const PlotEntry& r = ref.history[static_cast<std::size_t>(i)];
      if (e.x != r.x || e.y != r.y || e.color != r.color || e.time != r.time)
        return ::testing::AssertionFailure() << "entry " << i << ": colour " << e.color << " against " << r.color;
    }
    if (plot.PenX != ref.penX || plot.PenY != ref.penY || plot.PenSaved != ref.pen)
      return ::testing::AssertionFailure() << "the pen";
    return ::testing::AssertionSuccess();
  }

  std::mt19937_64 gen;
  Picture incremental, reference, clean;
  MapPlot plot;
  RepaintingPlot ref;
  double now = MakeDate(2026, 12, 13, 12, 0, 0);
  int16_t age = 2;  // minutes: a step of the ramp every 0.23 s
};

struct Mix {
  const char* what;
  int width, height;  // of the map
  int plots;
  double meanSeconds;  // between two plots
  int othersEvery;     // plots between drawing by others, on average
};

TEST(MapPlotIncremental, PaintsWhatAWholeRepaintPaints) {
  const Mix mixes[] = {
      // Few pixels: strikes pile up on the same ones.
      {"crowded map", 24, 18, 7000, 0.15, 40},
      // A storm on a map where strikes seldom meet, seldom drawn on.
      {"storm", 200, 150, 2600, 0.05, 500},
      // Plots far apart: whole stretches of the ramp pass between two.
      {"slow", 60, 45, 5000, 2.0, 60},
  };
  for (const Mix& m : mixes) {
    SCOPED_TRACE(m.what);
    SideBySide s(m.width, m.height, 20261213);
    std::mt19937_64& gen = s.gen;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::exponential_distribution<double> gap(1.0 / m.meanSeconds);
    std::uniform_real_distribution<double> xy(-0.6, m.width + 1.5);
    for (int step = 0; step < m.plots; ++step) {
      const double u = unit(gen);
      if (u < 0.004) {
        const int16_t ages[] = {0, 1, 2, 3, 30, -2};
        s.age = ages[std::uniform_int_distribution<int>(0, 5)(gen)];
      } else if (u < 0.006) {
        s.FullRedraw(unit(gen) < 0.3);
      } else if (u < 0.007) {
        // The clear command: the map wiped, the history emptied, then the
        // redraw.
        s.Draw([](Picture& p) { p.Cls(); });
        s.plot.ClearpX2();
        s.ref.Clear();
        if (unit(gen) < 0.5) {
          s.plot.DrawAllLightningInPicture4(s.incremental, s.clean, s.now, s.age);
          s.ref.DrawAll(s.reference, s.clean, s.now, s.age);
        }
      } else if (u < 0.008) {
        s.now -= 20 * kSecond;  // the clock set back
      } else if (u < 0.009) {
        // A new clean copy beneath the strikes, the history kept: every
        // strike fades into the new map from the next plot on.
        s.NewMap();
      } else if (u < 0.009 + 1.0 / m.othersEvery) {
        const int x = std::uniform_int_distribution<int>(0, m.width - 1)(gen);
        const int y = std::uniform_int_distribution<int>(0, m.height - 1)(gen);
        const Color c = Rgb(0, 0, std::uniform_int_distribution<int>(0, 255)(gen));
        if (unit(gen) < 0.5) {
          s.Draw([&](Picture& p) { p.PSet(x, y, c); });
        } else {
          s.Draw([&](Picture& p) { p.Line(0, y, m.width, y, c); });
        }
      }
      // Now and then a long pause: the oldest strikes fade out whole.
      s.now += (unit(gen) < 0.01 ? 90.0 : gap(gen)) * kSecond;
      if (unit(gen) < 0.05) {
        s.Plot(0, 0, 0);  // the once-a-minute repaint
      } else if (unit(gen) < 0.1) {
        // Two in the same instant, at the same pixel.
        const double x = xy(gen), y = xy(gen) * m.height / m.width;
        s.Plot(x, y, MapPlot::kShift);
        s.Plot(x, y, MapPlot::kShift);
      } else {
        s.Plot(xy(gen), xy(gen) * m.height / m.width, MapPlot::kShift);
      }
      ASSERT_TRUE(s.Same()) << "after step " << step;
    }
    // Most plots built on the one before.
    const MapPlot::PlotCounts& c = s.plot.Counts();
    EXPECT_LT(c.repaints * 10, c.plots);
  }
}

TEST(MapPlotIncremental, APlotInAStormTouchesOnlyTheStrikesWhoseColourChanges) {
  // 20 strikes a second, the default Age of 30 minutes: the 2000 strikes
  // of the history span 100 s, in which each passes about 41 steps of the
  // ramp. A plot looks at about that many, not at 2000.
  SideBySide s(557, 557, 7);
  s.age = 30;
  std::uniform_real_distribution<double> xy(1.0, 556.0);
  for (int k = 0; k < 3 * N; ++k) {
    s.now += 0.05 * kSecond;
    s.plot.MapUpdatePlot(s.incremental, s.clean, xy(s.gen), xy(s.gen), MapPlot::kShift, s.now, s.age);
  }
  const MapPlot::PlotCounts before = s.plot.Counts();
  for (int k = 0; k < N; ++k) {
    s.now += 0.05 * kSecond;
    s.plot.MapUpdatePlot(s.incremental, s.clean, xy(s.gen), xy(s.gen), MapPlot::kShift, s.now, s.age);
  }
  const MapPlot::PlotCounts& after = s.plot.Counts();
  EXPECT_EQ(after.repaints, before.repaints);
  const double perPlot = static_cast<double>(after.visits - before.visits) / N;
  EXPECT_GT(perPlot, 20.0);
  EXPECT_LT(perPlot, 60.0);
}

}  // namespace
}  // namespace pv
