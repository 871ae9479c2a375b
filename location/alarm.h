#pragma once
// The strike alarm: counts the located strikes that fall within a radius of
// the alarm centre, estimates their rate per minute from the times of the
// last ten, and starts the user's program "Alarm.exe" when the rate exceeds
// a threshold. The program is found as the launcher finds every program
// named with ".exe": in the working folder first (any case, with or without
// the suffix, a script as well as a binary, but only when it may be
// executed), then on the search path.
//
// Command line: "Alarm.exe " + rate ("0.0") + ";" + distance in km ("0.0")
// + ";" + strike latitude ("00.00000") + ";" + strike longitude, -180 to
// 180 ("000.00000") + ";" + the date and time in the locale's text form;
// numbers with "." as decimal point. The launcher splits it at blanks like
// every command line it runs, so the program gets the fields and the date
// as its first argument and the time of day as its second.
//
// The program is expected to do its work and end. While it runs it is not
// started again: a close storm would otherwise start it for every strike.
#include <array>
#include <cstdint>
#include <string>

namespace pv {

class Launcher;
struct LocaleProfile;
struct Services;

inline constexpr char kAlarmProgram[] = "Alarm.exe";

// What the alarm uses of the station.
struct AlarmEnv {
  // The clock and the locale of the date.
  const Services& services;
  Launcher& launcher;  // finds and starts the alarm program
};

// The alarm program's command line.
std::string AlarmCommandLine(double rate, double distanceKm, double latitude, double longitude,
                             double now, const LocaleProfile& locale);

class ClassAlarm {
 public:
  static constexpr int C_ALARMTIMES = 10;

  // Threshold 10 strikes a minute, radius 25 km; the newest time is now.
  explicit ClassAlarm(AlarmEnv env);

  // New threshold (strikes per minute) and radius (km), used as given; the
  // counted strikes are kept.
  void Init(int16_t rate, int16_t distance);

  // Counts a located strike at most the radius away from the centre and
  // starts the alarm program when more than two have counted, the rate of
  // the last ten exceeds the threshold, the launcher finds "Alarm.exe" and
  // no earlier run of it is still going. A failing start or an arithmetic
  // fault reaches the caller.
  void Update(double centreLatitude, double centreLongitude, double strikeLatitude,
              double strikeLongitude);

  int16_t threshold = 10;  // strikes per minute that must be exceeded
  int16_t radius = 25;     // km
  // Day counts of the last ten strikes that counted, newest first.
  std::array<double, C_ALARMTIMES> times{};
  double count = 0.0;    // strikes counted, at most 10
  bool started = false;  // a strike has counted
  // The run of the alarm program started last; 0 when none may still run.
  std::int64_t lastRun = 0;

 private:
  AlarmEnv env_;
};

}  // namespace pv
