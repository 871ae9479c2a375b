/*
 * Builds run-time errors. StandardDescription maps an error number to its fixed text. The VbError
 * constructor fills an empty description from that text and an empty source with the program's own
 * name. Raise throws one, and ErrState copies a caught one into the station's pending-error state
 * or resets it. Set clears the help file and context, since a VbError carries neither.
 */
#include "platform/vberror.h"

namespace pv {

std::string StandardDescription(int number) {
  switch (number) {
    case 3: return "Return without GoSub";
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 28: return "Out of stack space";
    case 51: return "Internal error";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 58: return "File already exists";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    case 91: return "Object variable or With block variable not set";
    case 380: return "Invalid property value";
    case 424: return "Object required";
    default: return "Application-defined or object-defined error";
  }
}

// The program's own errors carry its name as source.
static constexpr const char* kOwnSource = "Peltrovan";

// d is tested before it is moved from, so the base's what() and the description field get the same
// text: number 11 with an empty description reads "Division by zero" in both.
VbError::VbError(int n, std::string d, std::string s)
    : std::runtime_error(d.empty() ? StandardDescription(n) : d),
      number(n),
      description(d.empty() ? StandardDescription(n) : std::move(d)),
      source(s.empty() ? std::string(kOwnSource) : std::move(s)) {}

// Both strings are moved into the exception; the fallbacks for empty ones are applied by VbError's
// constructor.
void Raise(int number, std::string description, std::string source) {
  throw VbError(number, std::move(description), std::move(source));
}

void ErrState::Set(const VbError& e, int lineNo) {
  number = e.number;
  description = e.description;
  source = e.source;
  line = lineNo;
  helpFile.clear();
  helpContext = 0;
}

// Every procedure that handles its failures clears the state as it starts,
// the correlator's several hundred times a second: the strings keep their
// storage rather than being built anew.
void ErrState::Clear() {
  number = 0;
  description.clear();
  source.clear();
  line = 0;
  helpFile.clear();
  helpContext = 0;
}

}  // namespace pv
