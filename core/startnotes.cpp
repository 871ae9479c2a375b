/*
 * Builds the lines the station prints at start-up from the socket hub's bind state and from
 * whether the station folder can be written. StartLine and ReportRefusedBindAddress both read the
 * hub's refused address; only ReportRefusedBindAddress also writes to the error log.
 */
#include "core/startnotes.h"

#include "platform/files.h"
#include "platform/vberror.h"

namespace pv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogFolderName = "log";

}  // namespace

std::string StartLine(const fs::path& folder, const SocketHub& hub, int32_t stationPort, int32_t linkPort) {
  std::string where;
  // A refused address takes precedence over the bind address. An empty bind address reads as all
  // addresses, so ports 5000 and 5001 give "listening on all addresses (ports 5000 and 5001)".
  if (!hub.RefusedAddress().empty()) {
    where = "network not started (bind address \"" + hub.RefusedAddress() + "\" refused)";
  } else {
    where = "listening on " + (hub.BindAddress().empty() ? std::string("all addresses") : hub.BindAddress()) +
            " (ports " + std::to_string(stationPort) + " and " + std::to_string(linkPort) + ")";
  }
  return "Peltrovan: station folder " + folder.string() + ", " + where + ", logs in " +
         (folder / kLogFolderName).string();
}

std::string ReportRefusedBindAddress(LogEnv& log, const SocketHub& hub, const fs::path& settingsFile) {
  const std::string& refused = hub.RefusedAddress();
  if (refused.empty()) return {};
  const std::string text = "Bind address \"" + refused + "\" (BindAddress in [Peltrovan/Network] of " +
                           settingsFile.string() +
                           ") is not an IPv4 address of this machine in plain dotted decimal; the network is not "
                           "started";
  // The report goes through a fresh ErrState, so the log entry carries kSckErrAddressNotAvailable
  // and the text while the pending error in log.err stays as it was.
  ErrState err;
  err.Set(VbError(kSckErrAddressNotAvailable, text));
  LogEnv env{log.files, log.clock, log.locale, err, log.box, log.state, log.version};
  LogReport(env, "Form_Initialize", "Runtime Error", "Init");
  return "Peltrovan: " + text + ".";
}

std::string UnwritableFolderMessage(const fs::path& folder) {
  if (const std::string why = WriteProblem(folder); !why.empty()) {
    return "Peltrovan: nothing can be written in the station folder " + folder.string() + " (" + why +
           "): no log, list or setting file of the station is saved.";
  }
  // The station folder is checked first, since its failure covers the log folder too. A missing
  // log folder is not reported, and an error from exists counts as missing.
  const fs::path logs = folder / kLogFolderName;
  std::error_code ec;
  if (fs::exists(logs, ec)) {
    if (const std::string why = WriteProblem(logs); !why.empty()) {
      return "Peltrovan: nothing can be written in the log folder " + logs.string() + " (" + why +
             "): nothing is logged.";
    }
  }
  return {};
}

}  // namespace pv
