#pragma once
// The program's version: the one place it is written. The build takes the
// project's version from the line of kProgramVersion below.

namespace pv {

struct ProgramVersion {
  int major = 0;
  int minor = 0;
  int revision = 0;
};

inline constexpr ProgramVersion kProgramVersion{8, 5, 31};

}  // namespace pv
