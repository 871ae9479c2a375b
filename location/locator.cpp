#include "location/locator.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/globe.h"
#include "core/mathutil.h"
#include "core/stopwatch.h"
#include "core/textutil.h"
#include "platform/checked.h"
#include "platform/files.h"

namespace pv {

namespace {

// A located strike's count wraps here, as the other detection counters do.
constexpr int32_t kPlottedCountWrap = 2100000000;
// A pair whose fit error reaches this is not used.
constexpr double kMaxFitError = 10.0;
// The arrival-time filter's tolerance around the slot's recent pairs, ms.
constexpr double kTOATolerance = 0.25;
// Bin width and offset of the fine and coarse arrival-time histograms.
constexpr double kFineBinWidth = 0.05;
constexpr double kFineBinOffset = 0.5;
constexpr double kFineScale = 32.0;

constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kGreen = Rgb(0, 255, 0);
constexpr Color kYellow = Rgb(255, 255, 0);

// The raw bearing of a bearing line's slope: 0 to 180, since the line has
// no direction.
double BearingOfSlope(double slope) { return 90.0 - kRadToDeg * std::atan(slope); }

// A field of the event pair the correlator formed last. The getters turn a
// negative index into that pair's ring position, so each read starts anew.
double OfPair(const ClassCorrelator& c, double (ClassCorrelator::*field)(int16_t&) const) {
  int16_t last = -1;
  return (c.*field)(last);
}

std::string CorrelationLogName(double now, const std::string& label, const LocaleProfile& locale) {
  return "Data\\Corr_" + FormatDate(now, "yyyymmdd ", locale) + label + ".csv";
}

}  // namespace

StrikeLocator::StrikeLocator(LocatorEnv env) : env_(std::move(env)) {}

bool StrikeLocator::MapUpdate(ClassMapper& slot, const MapUpdateInput& in, const LocatorSettings& s,
                              const MapUpdateView& view, LocatedStrike& strike) {
  strike.rejected = false;
  strike.located = false;
  strike.StrikeLongitude = 0.0;
  strike.StrikeLatitude = 0.0;

  LogEnv& log = env_.corr.log;
  const LocaleProfile& locale = log.locale;
  bool result = false;

  RunReporting(&env_.corr, "MapUpdate", [&](Proc& p) {
    ClassCorrelator& corr = *slot.Corr;
    ClassMapper& home = Slot(env_.Mappers, 0);
    Picture& map = view.Picture4;
    const auto pair = [&](double (ClassCorrelator::*field)(int16_t&) const) {
      return OfPair(corr, field);
    };
    using C = ClassCorrelator;
    double dDiffOut = 0.0;
    bool paired = false;
    bool rejected = false;

    p([&] {
      double median = 0.0;
      int16_t other = 0;
      paired = corr.Correlator(in.x, in.y, in.direction, in.energy, in.time, in.local, median,
                               dDiffOut, other);
    });
    paired = paired && in.fitError < kMaxFitError;

    if (paired) {
      p([&] { strike.localTime = CLng(pair(&C::dLocalTime)); });

      double local = 0.0;
      double remote = 0.0;
      p([&] {
        local = BearingOfSlope(pair(&C::dLocalA));
        remote = BearingOfSlope(pair(&C::dRemoteA));
        strike.LocalBearing = local;
        strike.RemoteBearing = remote;
      });
      p([&] { env_.ring.Store(log.clock.Now(), local, slot.MapperIndex, remote); });
      p([&] {
        local = WrapToRange(home.DestinToSource(CSng(local)) + s.LocalCorrectionAngle, 360.0);
        remote = WrapToRange(slot.DestinToSource(CSng(remote)) + slot.dCorrectionAngle, 360.0);
        strike.LocalBearing = local;
        strike.RemoteBearing = remote;
      });

      const bool globe = home.MapLongitude != 0.0 || home.MapLatitude != 0.0;
      // A map with a centre but no radius places nothing: the strike is
      // located on the globe but lies on no map.
      const bool onMap = !globe || home.MapRadius != 0.0;
      bool takeBack = false;
      double t = 0.0;  // the pair's time difference without the propagation
      if (!globe) {
        p([&] {
          IntersectLines(pair(&C::dLocalX), pair(&C::dLocalY), local, pair(&C::dRemoteX),
                         pair(&C::dRemoteY), remote, slot.StrikeX, slot.StrikeY);
        });
      } else {
        p([&] {
          IntersectBearings(s.Longitude, s.Latitude, local, slot.Longitude, slot.Latitude, remote,
                            strike.StrikeLongitude, strike.StrikeLatitude);
        });
        p([&] {
          if (onMap) {
            GlobeToMapXY(home.MapLongitude, home.MapLatitude, home.MapRadius,
                         strike.StrikeLongitude, strike.StrikeLatitude, slot.StrikeX, slot.StrikeY);
          } else {
            slot.StrikeX = -1.0;
            slot.StrikeY = -1.0;
          }
        });
        const double lon = strike.StrikeLongitude;
        const double lat = strike.StrikeLatitude;
        p([&] {
          slot.dDistanceToLocal = GreatCircleDistance(s.Latitude, s.Longitude, lat, lon, 0.0);
          slot.dDistanceToRemote =
              GreatCircleDistance(slot.Latitude, slot.Longitude, lat, lon, 0.0);
        });
        p([&] {
          double back = 0.0;
          GreatCircleAngles(lat, lon, s.Latitude, s.Longitude, StrikeAngleLocal, back);
          GreatCircleAngles(lat, lon, slot.Latitude, slot.Longitude, StrikeAngleRemote, back);
          CrossingAngle = AngleDiff(StrikeAngleLocal, StrikeAngleRemote);
          rejected = rejected ||
                     !BothFoldedAnglesAtLeast(CrossingAngle, CrossingAngle, s.AngularSeparation);
          if (!rejected) LastCrossingAngle = CrossingAngle;
        });
        p([&] {
          slot.dTravelTime = (slot.dDistanceToRemote - slot.dDistanceToLocal) / kLightKmPerMs;
          t = dDiffOut + slot.dTravelTime;
          slot.dThisTOADiffTime = t;
        });
        p([&] {
          corr.TOAMedian.Update2(t, PreciseNow(env_.corr.preciseTime, log.clock));
          double when = 0.0;
          slot.dTOADiffTime = corr.TOAMedian.Median2(when);
        });
        if (!rejected && s.TOAFilter) {
          if (std::fabs(t - slot.dTOADiffTime) > kTOATolerance) {
            rejected = true;
            takeBack = true;
          }
          p([&] {
            int32_t bin = 0;
            int32_t peak = 0;
            corr.cFineHistogram.Update(t, bin, peak, kFineBinWidth, kFineBinOffset);
            corr.cCoarseHistogram.Update(dDiffOut, bin, peak, kFineBinWidth, kFineBinOffset);
          });
          p([&] { corr.cCoarseHistogram.DisplaySync2(view.PicSync, kRed, kFineScale, false); });
          p([&] { corr.cFineHistogram.DisplaySync2(view.PicSync, kGreen, kFineScale, true); });
          corr.cCoarseHistogram.lRowX = corr.cFineHistogram.lRowX;
        }
      }

      bool weak = false;
      p([&] {
        weak = EitherBelowMinusLimit(pair(&C::dLocalAmp), pair(&C::dRemoteAmp), s.MinStrength);
      });
      if (weak) takeBack = true;
      // Taken back, the pair is no longer stored: the next full redraw must
      // not bring back what was refused here.
      if (takeBack) env_.ring.TakeBack();
      rejected = rejected || weak ||
                 (onMap &&
                  !InsidePicture(slot.StrikeX, slot.StrikeY, map.ScaleWidth(), map.ScaleHeight()));

      if (s.OptionLogLocalRemote) {
        // A missing folder or a locked file only loses the line.
        std::string name;
        std::string line;
        p.skip([&] { name = CorrelationLogName(log.clock.Now(), slot.sLocalName, locale); });
        p.skip([&] {
          const auto number = [&](double v) { return NumberText(v, locale) + ", "; };
          line = FormatDate(log.clock.Now(), "yyyy-mm-dd hh:mm:ss", locale) + ", ";
          line += FormatDot(strike.LocalBearing, "000.0", locale) + ", ";
          line += FormatDot(strike.RemoteBearing, "000.0", locale) + ", ";
          line += FormatDot(strike.LocalBearing - strike.RemoteBearing, "000.0", locale) + ", ";
          line += number(dDiffOut);
          line += number(corr.lmY);
          line += number(slot.dTravelTime);
          line += number(pair(&C::dLocalTime));
          line += number(pair(&C::dRemoteTime));
          line += "\r\n";
        });
        p.skip([&] {
          if (!name.empty() && !line.empty()) log.files.Append(name, line);
        });
      }

      if (onMap && !rejected && MinutesSince(env_.ring.NewestTime(), log.clock) < s.Age &&
          slot.StrikeX != -1.0 && slot.StrikeY != -1.0) {
        p([&] {
          double x = slot.StrikeX;
          double y = slot.StrikeY;
          const bool averaged = home.c2DFocus.GetFocus(
              pair(&C::dLocalX), pair(&C::dLocalY), pair(&C::dRemoteX), pair(&C::dRemoteY), x, y,
              s.FocusWindow, s.Age, env_.ring.NewestTime());
          // Too few neighbours give no average: the crossing stays, rather
          // than a strike in the map's corner.
          if (s.optFocus == 1 && averaged) {
            slot.StrikeX = x;
            slot.StrikeY = y;
          }
        });
      }

      if (onMap) {
        slot.StrikeY = map.ScaleHeight() - slot.StrikeY;
        rejected = rejected ||
                   !InsidePicture(slot.StrikeX, slot.StrikeY, map.ScaleWidth(), map.ScaleHeight());
        if (!rejected) {
          p([&] {
            env_.plot.MapUpdatePlot(map, view.Picture8, slot.StrikeX, slot.StrikeY, MapPlot::kShift,
                                    log.clock.Now(), s.Age);
          });
          slot.lCorrelatedPlottedCount = static_cast<int32_t>(
              (static_cast<int64_t>(slot.lCorrelatedPlottedCount) + 1) % kPlottedCountWrap);
        }
      }

      // Only pairs that are used teach the drift estimate: a pair that the
      // tests refuse may well be a wrong pair, whose difference would pull
      // the estimate away.
      if (globe && !rejected) {
        p([&] {
          corr.EstimateClockDrift(t, PreciseNow(env_.corr.preciseTime, log.clock),
                                  s.OptionClockDriftCompensation);
        });
      }
    }
    strike.rejected = rejected;

    p([&] { corr.cHistogram.DisplaySync(view.PicSync); });

    if (slot.MapperIndex == env_.corr.MapperIndex) {
      p([&] {
        const std::string at = NumberText(Int(dDiffOut), locale) + " @ " +
                               NumberText(RoundHalfEven(dDiffOut - corr.lmY), locale);
        if (view.lblRemoteSampleCount != nullptr) {
          view.lblRemoteSampleCount->SetCaption(at + " # R" +
                                                std::to_string(corr.lRemoteSampleCount) + ":L" +
                                                std::to_string(corr.lLocalSampleCount));
          view.lblRemoteSampleCount->SetForeColor(
              static_cast<uint32_t>(!paired ? kRed : (rejected ? kYellow : kGreen)));
        }
        if (paired && view.lblRemoteSampleCountCorrelated != nullptr) {
          view.lblRemoteSampleCountCorrelated->SetCaption(at + " # " +
                                                          std::to_string(corr.lCorrelatedCount));
        }
      });
      p([&] {
        if (view.txtLocal != nullptr)
          view.txtLocal->SetText(Format(strike.LocalBearing, "000.0", locale));
        if (view.txtRemote != nullptr)
          view.txtRemote->SetText(Format(strike.RemoteBearing, "000.0", locale));
      });
      p([&] {
        if (view.lblPrevAvgDiffTime != nullptr)
          view.lblPrevAvgDiffTime->SetCaption(Format(slot.dTravelTime, "0.00 mS", locale));
      });
      if (view.lblStrikeCount4 != nullptr)
        view.lblStrikeCount4->SetCaption(std::to_string(slot.lCorrelatedPlottedCount));
      p([&] {
        if (view.lblAvgDiffTime != nullptr)
          view.lblAvgDiffTime->SetCaption(
              NumberText(Int(slot.dTOADiffTime), locale) + "  " +
              Format(slot.dThisTOADiffTime - slot.dTOADiffTime, "0.00 mS", locale));
      });
    }
    result = paired && !rejected;
  });
  strike.located = result;
  return result;
}

void StrikeLocator::RelocateStrikes(Picture& map, const LocatorSettings& s) {
  struct Flag {
    bool& f;
    explicit Flag(bool& b) : f(b) { f = true; }
    ~Flag() { f = false; }
  } relocating(env_.bRelocating);

  ClassMapper& home = Slot(env_.Mappers, 0);
  MapPlot& plot = env_.plot;
  PairRing& ring = env_.ring;
  const Clock& clock = env_.corr.log.clock;
  plot.ClearpX2();
  home.c2DFocus.Clear();

  const bool globe = home.MapRadius != 0.0;
  const double now = clock.Now();
  for (int i = 0; i < PairRing::kSize; ++i) {
    if (i % 100 == 0 && env_.runDetectionTick) env_.runDetectionTick();
    const int k = ring.Position(i);
    const int slotIndex = ring.PairSlot(k);
    // An empty entry, or one of a damaged file that names no slot.
    if (slotIndex < 0 || !env_.Mappers[static_cast<std::size_t>(slotIndex)]) continue;
    const ClassMapper& m = *env_.Mappers[static_cast<std::size_t>(slotIndex)];
    const auto e = static_cast<std::size_t>(k);
    const double time = ring.pMATime[e];
    double x = 0.0;
    double y = 0.0;
    // Records the strike in the focus history; with the focus on, the
    // average replaces it when there are enough neighbours to form one.
    const auto focus = [&] {
      double fx = x;
      double fy = y;
      if (home.c2DFocus.GetFocus(s.HomeX, s.HomeY, m.RemoteX, m.RemoteY, fx, fy, s.FocusWindow,
                                 s.Age, time) &&
          s.optFocus == 1) {
        x = fx;
        y = fy;
      }
    };

    if (globe) {
      const double remote =
          WrapToRange(m.DestinToSource(CSng(ring.pMADirRemote[e])) + m.dCorrectionAngle, 360.0);
      const double local = WrapToRange(
          home.DestinToSource(CSng(ring.pMADirLocal[e])) + s.LocalCorrectionAngle, 360.0);
      double lon = 0.0;
      double lat = 0.0;
      IntersectBearings(s.Longitude, s.Latitude, local, m.Longitude, m.Latitude, remote, lon, lat);
      GlobeToMapXY(home.MapLongitude, home.MapLatitude, home.MapRadius, lon, lat, x, y);
      double toLocal = 0.0;
      double toRemote = 0.0;
      double back = 0.0;
      GreatCircleAngles(lat, lon, s.Latitude, s.Longitude, toLocal, back);
      GreatCircleAngles(lat, lon, m.Latitude, m.Longitude, toRemote, back);
      const double crossing = AngleDiff(toLocal, toRemote);
      if (!(MinutesSince(time, clock) < s.Age && x != -1.0 && y != -1.0 &&
            BothFoldedAnglesAtLeast(crossing, crossing, s.AngularSeparation)))
        continue;
      focus();
    } else {
      double remote = m.DestinToSource(CSng(ring.pMADirRemote[e])) + m.dCorrectionAngle;
      double local = home.DestinToSource(CSng(ring.pMADirLocal[e])) + s.LocalCorrectionAngle;
      for (double* a : {&remote, &local}) {
        if (*a < 0.0) *a += 360.0;
        if (*a >= 360.0) *a -= 360.0;
      }
      const double dx = m.RemoteX - s.HomeX;
      const double dy = m.RemoteY - s.HomeY;
      const double base = dx != 0.0 ? Atan2Full(dy, dx) / kPi * 180.0 : 0.0;
      IntersectLines(s.HomeX, s.HomeY, local, m.RemoteX, m.RemoteY, remote, x, y);
      if (!(MinutesSince(time, clock) < s.Age)) continue;
      focus();
      if (!SeparationOk(s.AngularSeparation, local, remote, base)) continue;
    }

    y = map.ScaleHeight() - y;
    if (InsidePicture(x, y, map.ScaleWidth(), map.ScaleHeight()))
      plot.AddpXY2(map, x, y, AgeColor(now - time, s.Age), time);
  }
}

}  // namespace pv
