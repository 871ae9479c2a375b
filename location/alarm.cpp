#include "location/alarm.h"

#include "core/datetext.h"
#include "core/globe.h"
#include "core/numbertext.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/launcher.h"
#include "platform/locale.h"

namespace pv {

namespace {

constexpr double kMinutesPerDay = 1440.0;

}  // namespace

std::string AlarmCommandLine(double rate, double distanceKm, double latitude, double longitude,
                             double now, const LocaleProfile& locale) {
  // Crossed bearings come back with longitudes from 0 to 360; a program
  // outside expects east positive and west negative.
  const double lon = WrapToRange(longitude + 180.0, 360.0) - 180.0;
  return std::string(kAlarmProgram) + " " + FormatDot(rate, "0.0") + ";" +
         FormatDot(distanceKm, "0.0") + ";" + FormatDot(latitude, "00.00000") + ";" +
         FormatDot(lon, "000.00000") + ";" + DateTimeText(now, locale);
}

ClassAlarm::ClassAlarm(AlarmEnv env) : env_(env) { times[0] = env_.services.clock.Now(); }

void ClassAlarm::Init(int16_t rate, int16_t distance) {
  threshold = rate;
  radius = distance;
}

void ClassAlarm::Update(double centreLatitude, double centreLongitude, double strikeLatitude,
                        double strikeLongitude) {
  const double distance =
      GreatCircleDistance(centreLatitude, centreLongitude, strikeLatitude, strikeLongitude);
  const bool counts = distance <= radius;
  if (counts) {
    for (std::size_t i = C_ALARMTIMES - 1; i > 0; --i) times[i] = times[i - 1];
    times[0] = env_.services.clock.Now();
    count = count + 1.0 > C_ALARMTIMES ? C_ALARMTIMES : count + 1.0;
    if (!started) {
      // The first strike stands for all ten, so its rate is the threshold.
      times.fill(times[0]);
      started = true;
    }
  }
  const double minutes = (times[0] - times[C_ALARMTIMES - 1]) * kMinutesPerDay;
  const double rate = minutes <= 0.0 ? static_cast<double>(threshold) : count / minutes;

  if (!(rate > threshold && counts && count > 2.0)) return;
  // The lookup the start itself uses: a check of its own would disagree
  // with it about "Alarm" without the suffix, or a name in another case.
  if (!env_.launcher.Has(kAlarmProgram)) return;
  if (lastRun != 0 && env_.launcher.IsRunning(lastRun)) return;
  lastRun = 0;
  const double now = env_.services.clock.Now();
  lastRun = env_.launcher.Shell(
      AlarmCommandLine(rate, distance, strikeLatitude, strikeLongitude, now, env_.services.locale),
      WindowStyle::Hidden);
}

}  // namespace pv
