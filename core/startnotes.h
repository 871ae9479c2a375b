#pragma once
// What the station says on the terminal as it starts: one line on where it
// runs, listens and logs, and a clear message for each thing that keeps it
// from working as set up (its bind address, a folder it cannot write in).
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/errorlog.h"
#include "platform/socket.h"

namespace pv {

// "Peltrovan: station folder F, listening on A (ports P and L), logs in
// F/log". A refused bind address reads as "network not started".
std::string StartLine(const std::filesystem::path& folder, const SocketHub& hub, int32_t stationPort,
                      int32_t linkPort);

// When the hub refused its bind address: the message for the terminal,
// which is also written to the error log as a report without a box (error
// 10049 of the start-up). Empty, and nothing written, when none was refused.
std::string ReportRefusedBindAddress(LogEnv& log, const SocketHub& hub, const std::filesystem::path& settingsFile);

// When nothing can be written in the station folder, or in its log folder:
// the message for the terminal and the window. Empty when both can be
// written (or the log folder does not exist yet).
std::string UnwritableFolderMessage(const std::filesystem::path& folder);

}  // namespace pv
