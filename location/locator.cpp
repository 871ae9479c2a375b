#include "location/locator.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/datetext.h"
#include "core/globe.h"
#include "core/mathutil.h"
#include "core/numbertext.h"
#include "core/stopwatch.h"
#include "platform/checked.h"
#include "platform/files.h"

namespace pv {

namespace {

// A pair whose fit error reaches this is not used.
constexpr double kMaxFitError = 10.0;
// The arrival-time filter's tolerance around the slot's recent pairs, ms.
constexpr double kTOATolerance = 0.25;
// Bin width and offset of the fine and coarse arrival-time histograms.
constexpr double kFineBinWidth = 0.05;
constexpr double kFineBinOffset = 0.5;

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

// One location as it goes, step by step.
struct StrikeLocator::Pass {
  ClassMapper& slot;
  ClassCorrelator& corr;
  ClassMapper& home;  // slot 0: this station, the map and the focus history
  const MapUpdateInput& in;
  const LocatorSettings& s;
  MapExtent extent;
  LocatedStrike strike;
  double local = 0.0;  // the pair's bearings, raw and then calibrated
  double remote = 0.0;
  // Why the pair is refused; more than one may hold.
  bool flat = false;
  bool stray = false;
  bool weak = false;
  bool offMap = false;
  double pairTime = 0.0;  // day count when the pair was stored

  double OfPair(double (ClassCorrelator::*field)(int16_t&) const) const { return pv::OfPair(corr, field); }
  bool Refused() const { return flat || stray || weak || offMap; }
};

StrikeLocator::StrikeLocator(LocatorEnv env) : env_(std::move(env)) {}

LocatedStrike StrikeLocator::Locate(Proc& p, ClassMapper& slot, const MapUpdateInput& in, const LocatorSettings& s,
                                    MapExtent extent) {
  Pass w{slot, *slot.Corr, Slot(env_.Mappers, 0), in, s, extent, {}};
  if (!PairUp(p, w)) return w.strike;
  // A map with a centre places strikes on the globe.
  w.strike.onGlobe = w.home.MapLongitude != 0.0 || w.home.MapLatitude != 0.0;
  // Without a radius as well it places nothing: the strike is located on
  // the globe but lies on no map.
  w.strike.onMap = !w.strike.onGlobe || w.home.MapRadius != 0.0;
  if (w.strike.onGlobe) {
    CrossOnGlobe(p, w);
    CheckArrival(p, w);
  } else {
    CrossOnPlane(p, w);
  }
  CheckEnergyAndBounds(p, w);
  if (s.OptionLogLocalRemote) LogPair(p, w);
  if (w.strike.onMap && !w.Refused() && MinutesSince(w.pairTime, env_.corr.log.clock) < s.Age &&
      slot.StrikeX != -1.0 && slot.StrikeY != -1.0)
    Focus(p, w);
  if (w.strike.onMap) PlaceOnMap(w);
  w.strike.reason = w.flat     ? NoStrike::kFlatCrossing
                    : w.stray  ? NoStrike::kStrayArrival
                    : w.weak   ? NoStrike::kTooWeak
                    : w.offMap ? NoStrike::kOffMap
                               : NoStrike::kNone;
  if (w.strike.located() && w.strike.onGlobe) LearnClockDrift(p, w);
  return w.strike;
}

bool StrikeLocator::PairUp(Proc& p, Pass& w) {
  LocatedStrike& strike = w.strike;
  const MapUpdateInput& in = w.in;
  bool paired = false;
  p([&] {
    double median = 0.0;
    int16_t other = 0;
    paired = w.corr.Correlator(in.x, in.y, in.direction, in.energy, in.time, in.local, median,
                               strike.timeDifference, other);
  });
  if (!paired) return false;
  if (!(in.fitError < kMaxFitError)) {
    strike.reason = NoStrike::kPoorFit;
    return false;
  }

  using C = ClassCorrelator;
  p([&] { strike.localTime = CLng(w.OfPair(&C::dLocalTime)); });
  double& local = w.local;
  double& remote = w.remote;
  p([&] {
    local = BearingOfSlope(w.OfPair(&C::dLocalA));
    remote = BearingOfSlope(w.OfPair(&C::dRemoteA));
    strike.LocalBearing = local;
    strike.RemoteBearing = remote;
  });
  // The ring keeps the raw bearings, so that a full redraw crosses them
  // again with the calibration of its time.
  p([&] {
    w.pairTime = env_.corr.log.clock.Now();
    env_.ring.Store(w.pairTime, local, w.slot.MapperIndex, remote);
  });
  p([&] {
    local = WrapToRange(w.home.DestinToSource(CSng(local)) + w.s.LocalCorrectionAngle, 360.0);
    remote = WrapToRange(w.slot.DestinToSource(CSng(remote)) + w.slot.dCorrectionAngle, 360.0);
    strike.LocalBearing = local;
    strike.RemoteBearing = remote;
  });
  return true;
}

void StrikeLocator::CrossOnPlane(Proc& p, Pass& w) {
  using C = ClassCorrelator;
  p([&] {
    IntersectLines(w.OfPair(&C::dLocalX), w.OfPair(&C::dLocalY), w.local, w.OfPair(&C::dRemoteX),
                   w.OfPair(&C::dRemoteY), w.remote, w.slot.StrikeX, w.slot.StrikeY);
  });
}

void StrikeLocator::CrossOnGlobe(Proc& p, Pass& w) {
  LocatedStrike& strike = w.strike;
  ClassMapper& slot = w.slot;
  const LocatorSettings& s = w.s;
  const PlaceTrig here = trig_.Place(s.Longitude, s.Latitude);
  const PlaceTrig there = trig_.Place(slot.Longitude, slot.Latitude);
  p([&] {
    IntersectBearings(here, w.local, there, w.remote, strike.StrikeLongitude, strike.StrikeLatitude);
  });
  p([&] {
    if (strike.onMap) {
      GlobeToMapXY(trig_.Centre(w.home.MapLongitude, w.home.MapLatitude), w.home.MapRadius, strike.StrikeLongitude,
                   strike.StrikeLatitude, slot.StrikeX, slot.StrikeY);
    } else {
      slot.StrikeX = -1.0;
      slot.StrikeY = -1.0;
    }
  });
  const double lon = strike.StrikeLongitude;
  const double lat = strike.StrikeLatitude;
  p([&] {
    slot.dDistanceToLocal = GreatCircleDistance(here, lat, lon, 0.0);
    slot.dDistanceToRemote = GreatCircleDistance(there, lat, lon, 0.0);
  });
  p([&] {
    double back = 0.0;
    GreatCircleAngles(lat, lon, here, StrikeAngleLocal, back);
    GreatCircleAngles(lat, lon, there, StrikeAngleRemote, back);
    CrossingAngle = AngleDiff(StrikeAngleLocal, StrikeAngleRemote);
    w.flat = w.flat || !BothFoldedAnglesAtLeast(CrossingAngle, CrossingAngle, s.AngularSeparation);
    if (!w.flat) LastCrossingAngle = CrossingAngle;
  });
}

void StrikeLocator::CheckArrival(Proc& p, Pass& w) {
  ClassMapper& slot = w.slot;
  ClassCorrelator& corr = w.corr;
  double& t = w.strike.arrivalDifference;
  p([&] {
    slot.dTravelTime = (slot.dDistanceToRemote - slot.dDistanceToLocal) / kLightKmPerMs;
    t = w.strike.timeDifference + slot.dTravelTime;
    slot.dThisTOADiffTime = t;
  });
  p([&] {
    corr.TOAMedian.Update2(t, PreciseNow(env_.corr.preciseTime, env_.corr.log.clock));
    double when = 0.0;
    slot.dTOADiffTime = corr.TOAMedian.Median2(when);
  });
  if (w.flat || !w.s.TOAFilter) return;
  w.stray = std::fabs(t - slot.dTOADiffTime) > kTOATolerance;
  // A pair the filter refuses counts in the pictures all the same.
  w.strike.arrivalCounted = true;
  p([&] {
    int32_t bin = 0;
    int32_t peak = 0;
    corr.cFineHistogram.Update(t, bin, peak, kFineBinWidth, kFineBinOffset);
    corr.cCoarseHistogram.Update(w.strike.timeDifference, bin, peak, kFineBinWidth, kFineBinOffset);
  });
}

void StrikeLocator::CheckEnergyAndBounds(Proc& p, Pass& w) {
  using C = ClassCorrelator;
  p([&] { w.weak = EitherBelowMinusLimit(w.OfPair(&C::dLocalAmp), w.OfPair(&C::dRemoteAmp), w.s.MinStrength); });
  // Taken back, the pair is no longer stored: the next full redraw must
  // not bring back what was refused here.
  if (w.stray || w.weak) env_.ring.TakeBack();
  w.offMap = w.strike.onMap && !InsidePicture(w.slot.StrikeX, w.slot.StrikeY, w.extent.width, w.extent.height);
}

void StrikeLocator::LogPair(Proc& p, Pass& w) {
  // A missing folder or a locked file only loses the line.
  using C = ClassCorrelator;
  const LogEnv& log = env_.corr.log;
  const LocaleProfile& locale = log.locale;
  const LocatedStrike& strike = w.strike;
  std::string name;
  std::string line;
  p.skip([&] { name = CorrelationLogName(log.clock.Now(), w.slot.sLocalName, locale); });
  p.skip([&] {
    const auto number = [&](double v) { return NumberText(v, locale) + ", "; };
    line = FormatDate(log.clock.Now(), "yyyy-mm-dd hh:mm:ss", locale) + ", ";
    line += FormatDot(strike.LocalBearing, "000.0", locale) + ", ";
    line += FormatDot(strike.RemoteBearing, "000.0", locale) + ", ";
    line += FormatDot(strike.LocalBearing - strike.RemoteBearing, "000.0", locale) + ", ";
    line += number(strike.timeDifference);
    line += number(w.corr.lmY);
    line += number(w.slot.dTravelTime);
    line += number(w.OfPair(&C::dLocalTime));
    line += number(w.OfPair(&C::dRemoteTime));
    line += "\r\n";
  });
  p.skip([&] {
    if (!name.empty() && !line.empty()) log.files.Append(name, line);
  });
}

void StrikeLocator::Focus(Proc& p, Pass& w) {
  using C = ClassCorrelator;
  ClassMapper& slot = w.slot;
  p([&] {
    double x = slot.StrikeX;
    double y = slot.StrikeY;
    const bool averaged =
        w.home.c2DFocus.GetFocus(w.OfPair(&C::dLocalX), w.OfPair(&C::dLocalY), w.OfPair(&C::dRemoteX),
                                 w.OfPair(&C::dRemoteY), x, y, w.s.FocusWindow, w.s.Age, w.pairTime);
    // Too few neighbours give no average: the crossing stays, rather than a
    // strike in the map's corner.
    if (w.s.optFocus == 1 && averaged) {
      slot.StrikeX = x;
      slot.StrikeY = y;
    }
  });
}

void StrikeLocator::PlaceOnMap(Pass& w) {
  ClassMapper& slot = w.slot;
  slot.StrikeY = w.extent.height - slot.StrikeY;
  w.offMap = w.offMap || !InsidePicture(slot.StrikeX, slot.StrikeY, w.extent.width, w.extent.height);
  w.strike.mapX = slot.StrikeX;
  w.strike.mapY = slot.StrikeY;
}

void StrikeLocator::LearnClockDrift(Proc& p, Pass& w) {
  // Only pairs that are used teach the drift estimate: a pair that the
  // tests refuse may well be a wrong pair, whose difference would pull the
  // estimate away.
  p([&] {
    w.corr.EstimateClockDrift(w.strike.arrivalDifference, PreciseNow(env_.corr.preciseTime, env_.corr.log.clock),
                              w.s.OptionClockDriftCompensation);
  });
}

void StrikeLocator::RelocateStrikes(const LocatorSettings& s, MapExtent extent, Relocation& out) {
  struct Flag {
    bool& f;
    explicit Flag(bool& b) : f(b) { f = true; }
    ~Flag() { f = false; }
  } relocating(env_.bRelocating);

  ClassMapper& home = Slot(env_.Mappers, 0);
  PairRing& ring = env_.ring;
  const Clock& clock = env_.corr.log.clock;
  out.strikes.clear();
  home.c2DFocus.Clear();

  const bool globe = home.MapRadius != 0.0;
  out.now = clock.Now();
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
      const PlaceTrig here = trig_.Place(s.Longitude, s.Latitude);
      const PlaceTrig there = trig_.Place(m.Longitude, m.Latitude);
      IntersectBearings(here, local, there, remote, lon, lat);
      GlobeToMapXY(trig_.Centre(home.MapLongitude, home.MapLatitude), home.MapRadius, lon, lat, x, y);
      double toLocal = 0.0;
      double toRemote = 0.0;
      double back = 0.0;
      GreatCircleAngles(lat, lon, here, toLocal, back);
      GreatCircleAngles(lat, lon, there, toRemote, back);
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

    y = extent.height - y;
    if (InsidePicture(x, y, extent.width, extent.height)) out.strikes.push_back({x, y, time});
  }
}

}  // namespace pv
