// The probe: the cache-line round trip between every pair of CPUs, so that a sweep
// can pick near and far pairs on purpose; and, on the first CPU, the scheduler's
// time slice, the kernel's tick rate and the unit costs (unit_costs.h).
#include "probe.h"

#include <sys/resource.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "pinned_threads.h"
#include "result_file.h"
#include "test_faults.h"
#include "thread_counts.h"
#include "unit_costs.h"

namespace bench {

namespace {

// The scheduler's time slice on one CPU: two threads pinned to it, each spinning
// on the clock for SLICE_PROBE_MS and counting its readings where the other can
// see them. A gap of over 50 us in one thread's readings during which the other's
// count moved is the other's turn (a gap in which it did not is the host or an
// interrupt pausing the CPU, and no turn); the median run between two turns is
// the slice, 0 when no turn was seen (a CPU with no other runnable thread, say).
// Each turn is one involuntary switch of the recording thread, which the
// result records beside it.
constexpr int SLICE_PROBE_MS = 300;

struct Slice {
  double ns;
  int turns;
  long switches; // the recording thread's involuntary context switches meanwhile
};

Slice slice_probe(int cpu) {
  std::atomic<bool> stop{false};
  alignas(64) std::atomic<long> readings[2] = {{0}, {0}}; // the recorder's, the other's
  std::vector<double> runs;
  int turns = 0;
  long switches = 0;
  auto spin = [&](bool record) {
    if (!pin(cpu)) {
      return;
    }
    std::atomic<long> &mine = readings[record ? 0 : 1];
    const std::atomic<long> &theirs = readings[record ? 1 : 0];
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    const auto end = Clock::now() + std::chrono::milliseconds(SLICE_PROBE_MS);
    auto last = Clock::now();
    auto run_began = Clock::time_point{};
    long theirs_seen = theirs.load(std::memory_order_relaxed);
    // The tests' pauses (test_faults.h): the recorder stops reading the clock for
    // 200 us every 10 ms, a gap in which the other thread does not run.
    const bool pauses = record && test_fault("probe_pauses");
    auto next_pause = last + std::chrono::milliseconds(10);
    for (long n = 1; !stop.load(std::memory_order_relaxed); ++n) {
      if (pauses && last > next_pause) {
        const auto until = Clock::now() + std::chrono::microseconds(200);
        while (Clock::now() < until) {
        }
        next_pause = until + std::chrono::milliseconds(10);
      }
      const auto now = Clock::now();
      mine.store(n, std::memory_order_relaxed); // one CPU: only one thread runs at a time
      if (now - last > std::chrono::microseconds(50)) {
        const long theirs_now = theirs.load(std::memory_order_relaxed);
        if (theirs_now != theirs_seen && record) {
          if (run_began != Clock::time_point{}) {
            runs.push_back(std::chrono::duration<double, std::nano>(last - run_began).count());
          }
          run_began = now;
          ++turns;
        }
        theirs_seen = theirs_now;
      }
      last = now;
      if (record && now > end) {
        stop.store(true, std::memory_order_relaxed);
      }
    }
    if (record) {
      rusage after{};
      getrusage(RUSAGE_THREAD, &after);
      switches = after.ru_nivcsw - before.ru_nivcsw;
    }
  };
  std::thread other(spin, false);
  spin(true);
  other.join();
  if (runs.empty()) {
    return {0.0, turns, switches};
  }
  std::sort(runs.begin(), runs.end());
  return {runs[runs.size() / 2], turns, switches};
}

// CONFIG_HZ in a kernel configuration's text, or 0.
int hz_in(std::FILE *config) {
  char line[256];
  int hz = 0;
  while (std::fgets(line, sizeof line, config) != nullptr &&
         std::sscanf(line, "CONFIG_HZ=%d", &hz) != 1) {
  }
  return hz;
}

// The kernel's tick rate, where the kernel's configuration says it: the one
// installed beside it, or its own (gzipped, where it exposes it); 0 if neither.
int kernel_hz() {
  utsname host{};
  uname(&host);
  if (std::FILE *f = std::fopen((std::string("/boot/config-") + host.release).c_str(), "r")) {
    const int hz = hz_in(f);
    std::fclose(f);
    return hz;
  }
  int hz = 0;
  if (std::FILE *p = popen("gzip -dc /proc/config.gz 2>/dev/null", "r")) {
    hz = hz_in(p);
    pclose(p);
  }
  return hz;
}

} // namespace

int probe(const Options &o) {
  nlohmann::json pairs = nlohmann::json::array();
  for (std::size_t i = 0; i < o.cpu_list.size(); ++i) {
    for (std::size_t j = i + 1; j < o.cpu_list.size(); ++j) {
      const double ns = pair_round_trip_ns(o.cpu_list[i], o.cpu_list[j]);
      if (ns >= 0) {
        pairs.push_back({o.cpu_list[i], o.cpu_list[j], rounded(ns, 1)});
      }
    }
  }
  if (!o.slice) {
    write_json(o.json, {{"pairs", pairs}});
    return 0;
  }
  const int slice_cpu = o.cpu_list.at(0);
  const Slice slice = slice_probe(slice_cpu);
  write_json(o.json, {{"pairs", pairs},
                      {"costs", unit_costs(o.cpu_list)},
                      {"slice",
                       {{"cpu", slice_cpu},
                        {"ns", rounded(slice.ns, 0)},
                        {"kernel_hz", kernel_hz()},
                        {"turns", slice.turns},
                        {"switches", slice.switches}}}});
  return 0;
}

} // namespace bench
