#include "platform/proc.h"

#include <any>
#include <filesystem>
#include <ios>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

namespace pv {

namespace {

// The run-time error number of an operating-system error code, or 0.
int NumberOfErrno(const std::error_code& ec) {
  if (ec.category() != std::generic_category() && ec.category() != std::system_category())
    return 0;
  switch (static_cast<std::errc>(ec.value())) {
    case std::errc::no_such_file_or_directory: return kErrFileNotFound;
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
    case std::errc::read_only_file_system: return 70;
    case std::errc::no_space_on_device: return 61;
    case std::errc::file_exists: return 58;
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system: return 67;
    case std::errc::io_error: return 57;
    default: return 0;
  }
}

}  // namespace

VbError AsVbError(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const VbError& v) {
    return v;
  } catch (const std::bad_alloc&) {
    return VbError(7);
  } catch (const std::length_error&) {
    return VbError(7);
  } catch (const std::out_of_range&) {
    return VbError(kErrSubscript);
  } catch (const std::invalid_argument&) {
    return VbError(kErrInvalidCall);
  } catch (const std::domain_error&) {
    return VbError(kErrInvalidCall);
  } catch (const std::overflow_error&) {
    return VbError(kErrOverflow);
  } catch (const std::underflow_error&) {
    return VbError(kErrOverflow);
  } catch (const std::range_error&) {
    return VbError(kErrOverflow);
  } catch (const std::filesystem::filesystem_error& f) {
    const int n = NumberOfErrno(f.code());
    return VbError(n ? n : kErrPathFileAccess);
  } catch (const std::ios_base::failure&) {
    return VbError(57);
  } catch (const std::system_error& s) {
    const int n = NumberOfErrno(s.code());
    return VbError(n ? n : kErrPathFileAccess);
  } catch (const std::bad_function_call&) {
    return VbError(kErrObjectNotSet);
  } catch (const std::bad_optional_access&) {
    return VbError(kErrObjectNotSet);
  } catch (const std::bad_weak_ptr&) {
    return VbError(kErrObjectNotSet);
  } catch (const std::bad_variant_access&) {
    return VbError(kErrTypeMismatch);
  } catch (const std::bad_cast&) {
    return VbError(kErrTypeMismatch);
  } catch (const std::exception& x) {
    return VbError(51, StandardDescription(51) + ": " + x.what());
  } catch (...) {
    return VbError(51);
  }
}

Proc::Proc(ErrState& err, const ProcOptions& opts) : err_(err), opts_(opts), mode_(opts_.mode) {
  // Declaring a handler clears the pending error; a procedure without one
  // leaves it to whoever handles its failures.
  if (mode_ != Mode::Pass) err_.Clear();
}

void Proc::setMode(Mode m) {
  mode_ = m;
  err_.Clear();
}

void Proc::leave(ProcEnd end) { throw Leave{this, end, std::nullopt}; }

Proc::Action Proc::onFailure(std::exception_ptr ep, Mode m, bool resumable) {
  // A leave already under way (ours or an enclosing procedure's) is no
  // failure of this statement: let it pass.
  try {
    std::rethrow_exception(ep);
  } catch (const Leave&) {
    throw;
  } catch (...) {
  }
  const VbError e = AsVbError(ep);

  if (m == Mode::Pass) throw Leave{this, ProcEnd::Left, e};

  err_.Set(e, line_);
  if (m == Mode::Skip) {
    if (resumable) return Action::Next;
    leave(ProcEnd::Left);
  }
  if (m == Mode::Quiet) leave(ProcEnd::Left);

  if (opts_.onceByNumber) {
    if (*opts_.onceByNumber == e.number) leave(ProcEnd::Left);
    *opts_.onceByNumber = e.number;
  }
  int answer = kNoBox;
  if (opts_.reporter) {
    // A failure while reporting goes to the caller, as a failure inside an
    // error handler does; it is not reported by this procedure again.
    std::exception_ptr reportFailure;
    try {
      answer = opts_.reporter();
    } catch (...) {
      reportFailure = std::current_exception();
    }
    if (reportFailure) {
      try {
        std::rethrow_exception(reportFailure);
      } catch (const Leave&) {
        throw;
      } catch (...) {
      }
      throw Leave{this, ProcEnd::Left, AsVbError(reportFailure)};
    }
  }
  switch (answer) {
    case kAbort:
    case kCancel:
      if (opts_.terminator) opts_.terminator->EndNow();
      leave(ProcEnd::Ended);
    case kRetry:
      if (!resumable) break;
      err_.Clear();
      return Action::Retry;
    case kIgnore:
      if (!resumable) break;
      err_.Clear();
      return Action::Next;
    default:
      break;
  }
  leave(ProcEnd::Left);
}

ProcEnd Proc::finish(std::exception_ptr ep) {
  bool handled = false;
  for (;;) {
    try {
      std::rethrow_exception(ep);
    } catch (const Leave& l) {
      if (l.owner != this) throw;
      if (l.passUp) throw *l.passUp;
      return l.end;
    } catch (...) {
      if (handled) throw;  // the handling itself failed (a throwing terminator)
    }
    // A failure outside any statement: there is no statement to run again
    // or to step over, so whatever the answer, the procedure leaves.
    handled = true;
    try {
      onFailure(ep, mode_, false);
      return ProcEnd::Left;
    } catch (...) {
      ep = std::current_exception();
    }
  }
}

}  // namespace pv
