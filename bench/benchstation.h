#pragma once
// A started station for the benchmarks: the tests' station rig in a
// temporary folder of its own, with a settings file holding the given
// settings. The folder goes when the object does, after the station's
// shut-down.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "platform/clock.h"
#include "support/stationrig.h"

namespace pv::bench {

using Settings = std::vector<std::tuple<std::string, std::string, std::string>>;

// A fresh folder under `in` named after `prefix`; `in` itself when none can
// be made.
inline std::filesystem::path MakeFolder(const std::filesystem::path& in, const std::string& prefix) {
  std::string tmpl = (in / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return in;
  return tmpl;
}

namespace detail {
struct Folder {
  std::filesystem::path folder;
};
}  // namespace detail

// The tests' station rig on a fresh folder of its own, started on a manual
// clock; the folder goes after the station's shut-down.
class BenchStation : private detail::Folder, public testing::StationRig {
 public:
  BenchStation(const std::string& prefix, const Settings& settings)
      : detail::Folder{MakeFolder(std::filesystem::temp_directory_path(), prefix)},
        testing::StationRig(folder, {.name = std::nullopt,
                                     .latitude = std::nullopt,
                                     .longitude = std::nullopt,
                                     .settings = settings,
                                     .startTime = MakeDate(2026, 6, 1, 12, 0, 0)}) {
    Start();
  }
  ~BenchStation() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  BenchStation(const BenchStation&) = delete;
  BenchStation& operator=(const BenchStation&) = delete;

  using detail::Folder::folder;
};

// The main of a benchmark program whose stations need an event loop.
inline int MainWithEventLoop(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace pv::bench
