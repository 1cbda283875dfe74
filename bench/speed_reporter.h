// The console reporter of the benchmarks that print a comparison table after their runs: it
// keeps each benchmark's speed in MB/s, the median where there are repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

class TSpeedReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& r : Runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      auto& slot = speed_[r.run_name.function_name];
      // A median replaces the single repetitions.
      if (median || !slot.second) slot = {it->second.value / 1e6, median};
    }
  }

 protected:
  // The speed of the benchmark called Name in MB/s; false when it did not run.
  bool Speed(const std::string& Name, double& MBs) const {
    auto it = speed_.find(Name);
    if (it == speed_.end()) return false;
    MBs = it->second.first;
    return true;
  }

 private:
  std::map<std::string, std::pair<double, bool>> speed_;  // MB/s, and whether from a median
};
