#pragma once
// A started station for the benchmarks: the tests' station rig in a
// temporary folder of its own, with a settings file holding the given
// settings. The folder goes when the object does, after the station's
// shut-down.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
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

// A ratio a benchmark program prints after its table: the counter of the
// run whose name holds `over` divided by that of the run whose name holds
// `under` (e.g. a station that locates against one that does not). With
// --benchmark_repetitions each side is the median of its repetitions
// (with --benchmark_enable_random_interleaving=true they take turns, so
// that a change in the machine's load falls on both).
struct Ratio {
  std::string label, counter, over, under;
};

// The console table, then each ratio whose two runs ran (a filter may have
// left one out).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      for (const auto& [name, counter] : r.counters) values_.push_back({r.benchmark_name(), name, counter.value});
    }
    benchmark::ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    for (const Ratio& q : ratios_) {
      const std::optional<double> over = Median(q.counter, q.over);
      const std::optional<double> under = Median(q.counter, q.under);
      if (!over || !under || *under == 0) continue;
      GetOutputStream() << q.label << ": " << *over / *under << "\n";
    }
    benchmark::ConsoleReporter::Finalize();
  }

 private:
  struct Value {
    std::string run, counter;
    double value;
  };
  std::optional<double> Median(const std::string& counter, const std::string& in) const {
    std::vector<double> found;
    for (const Value& v : values_)
      if (v.counter == counter && v.run.find(in) != std::string::npos) found.push_back(v.value);
    if (found.empty()) return std::nullopt;
    std::sort(found.begin(), found.end());
    const std::size_t n = found.size();
    return n % 2 == 1 ? found[n / 2] : (found[n / 2 - 1] + found[n / 2]) / 2;
  }

  std::vector<Ratio> ratios_;
  std::vector<Value> values_;
};

// The main of a benchmark program whose stations need an event loop; it
// prints the given ratios after the table.
inline int MainWithEventLoop(int argc, char** argv, std::vector<Ratio> ratios = {}) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter console(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&console);
  benchmark::Shutdown();
  return 0;
}

}  // namespace pv::bench
