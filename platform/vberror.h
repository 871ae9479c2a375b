#pragma once
// Run-time errors as the program's handlers expect them: a number, a
// description and a source, raised as an exception and recorded in the
// station's pending-error state when a handler catches it.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pv {

// Error numbers the program relies on.
enum ErrNo : int {
  kErrInvalidCall = 5,
  kErrOverflow = 6,
  kErrSubscript = 9,
  kErrDivByZero = 11,
  kErrTypeMismatch = 13,
  kErrBadFileNameOrNumber = 52,
  kErrFileNotFound = 53,
  kErrInputPastEnd = 62,
  kErrPermissionDenied = 70,  // also: a held damaged file is not replaced
  kErrPathFileAccess = 75,
  kErrPathNotFound = 76,
  kErrObjectNotSet = 91,  // an object that is not made (yet, or any more)
};

// The standard description of an error number ("Division by zero" for 11);
// "Application-defined or object-defined error" for numbers without one.
std::string StandardDescription(int number);

class VbError : public std::runtime_error {
 public:
  VbError(int number, std::string description = {}, std::string source = {});
  int number;
  std::string description;
  std::string source;
};

[[noreturn]] void Raise(int number, std::string description = {}, std::string source = {});

// The pending error of one station: what the last caught failure left
// behind, read by the error report. Clear() is what a successful Resume does.
struct ErrState {
  int number = 0;
  std::string description;
  std::string source;
  int line = 0;
  std::string helpFile;
  int helpContext = 0;

  void Set(const VbError& e, int lineNo = 0);
  void Clear();
};

}  // namespace pv
