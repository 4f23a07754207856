/*
 * Reads argv in one pass, then fills in the CPUs that were not given. Flags without a value are
 * dealt with first; the rest take the next argument. The default list must come before the default
 * pair, which is picked from it.
 */
#include "options.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &set)) {
      cpus.push_back(cpu);
    }
  }
  return cpus;
}

// A comma-separated list of CPU numbers; anything else ends the run with a message.
std::vector<int> parse_list(const char *text) {
  std::vector<int> cpus;
  const char *p = text;
  for (;;) {
    char *end = nullptr;
    const long cpu = std::strtol(p, &end, 10);
    // An empty element leaves end at p, so "2,,3" and "2," stop here; a number too big for long
    // comes back as LONG_MAX and fails the upper bound.
    if (end == p || cpu < 0 || cpu >= CPU_SETSIZE || (*end != ',' && *end != '\0')) {
      std::fprintf(stderr, "--cpus-list: \"%s\" is not a list of CPU numbers such as 2,3,5\n",
                   text);
      std::exit(2);
    }
    cpus.push_back(static_cast<int>(cpu));
    if (*end == '\0') {
      return cpus;
    }
    p = end + 1;
  }
}

} // namespace

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : "";
    if (flag == "--probe" || flag == "--probe-pairs") {
      o.probe = true;
      o.slice = flag == "--probe";
      continue;
    }
    if (flag == "--fill-check") {
      o.fill_check = true;
      continue;
    }
    if (flag == "--list") {
      o.list = true;
      // Returns at once: later arguments go unread, and cpu_list and the CPU pair keep their
      // initial values.
      return o;
    }
    if (flag == "-h" || flag == "--help") {
      o.help = true;
      return o;
    }
    // Steps over the value; the loop's own increment then moves to the next flag.
    ++i;
    if (flag == "--rounds") {
      o.rounds = std::atoi(value);
    } else if (flag == "--suite") {
      o.suite = value;
    } else if (flag == "--trips") {
      o.trips = std::atoi(value);
    } else if (flag == "--cpus") {
      std::sscanf(value, "%d,%d", &o.cpu_a, &o.cpu_b);
    } else if (flag == "--cpus-list") {
      o.cpu_list = parse_list(value);
    } else if (flag == "--json") {
      o.json = value;
    } else if (flag == "--limit-ms") {
      o.limit_ms = std::atoi(value);
    } else if (flag == "--producers") {
      o.producers = std::atoi(value);
    } else if (flag == "--consumers") {
      o.consumers = std::atoi(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      std::exit(2);
    }
  }
  if (o.cpu_list.empty()) {
    o.cpu_list = allowed_cpus();
  }
  // A negative cpu_a means no pair was given. The list 2,3,5 yields 2 and 3; a single CPU serves
  // both sides, which main treats as shared for a pinned suite.
  if (!o.probe && o.cpu_a < 0) {
    o.cpu_a = o.cpu_list.at(0);
    o.cpu_b = o.cpu_list.at(o.cpu_list.size() > 1 ? 1 : 0);
  }
  return o;
}

} // namespace bench
