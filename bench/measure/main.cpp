// Hand-off benchmark, one process of a sweep (bench/sweep.py runs many):
//
//   bench_handoff --cpus A,B [--suite S] [--rounds N] [--trips T] --limit-ms L --json FILE
//       the producer on CPU A, the consumer on CPU B (A = B: both share one CPU);
//       per round a cache-line round trip between them (not on a shared CPU), one
//       hand-off of ITEMS_PER_WORKER values per contestant in a shuffled order,
//       and the round trip again. Every sample of every round goes to FILE; the
//       summaries are bench/report/report.py's work. A hand-off that takes over L ms is
//       cut off and recorded as over the limit.
//   bench_handoff --suite threads --producers P --consumers C [--cpus-list A,B,...]
//                 [--rounds N] --limit-ms L --json FILE
//       P producers and C consumers on one queue, one thread per CPU of the list
//       while they fit.
//   bench_handoff --suite S --fill-check --json FILE
//       each contestant's fill test and a second fill of its queue (fill_check.cpp);
//       nothing timed.
//   bench_handoff --list
//       every suite and its contestants (id, title and calls; a ping-pong's kind
//       and title), from the tables the runs use; nothing run.
//   bench_handoff --probe | --probe-pairs [--cpus-list A,B,C...] --json FILE
//       the round trip of every pair of those CPUs (default: all this process may
//       use), so that a sweep can pick near and far pairs on purpose, and the time
//       slice on the first of them (not with --probe-pairs).
#include <cstdio>
#include <cstring>

#include "options.h"
#include "pingpong.h"
#include "pinned_threads.h"
#include "probe.h"
#include "suites.h"

namespace {

using bench::Suite;

// Every suite, one row each (suites.h); a new suite is one row here and one file
// of its own.
constexpr Suite SUITES[] = {
    {.name = "handoff",
     .warmup_rounds = 3,
     .pinned = true,
     .run = bench::run_rounds,
     .counting_rounds = 1,
     .contestants = bench::handoff_contestants},
    {.name = "capacity",
     .warmup_rounds = 1,
     .pinned = true,
     .run = bench::run_rounds,
     .counting_rounds = 1,
     .contestants = bench::capacity_contestants},
    {.name = "locks",
     .warmup_rounds = 1,
     .pinned = true,
     .run = bench::run_rounds,
     .counting_rounds = 1,
     .contestants = bench::lock_kind_contestants},
    {.name = "latency",
     .warmup_rounds = 1,
     .pinned = true,
     .run = bench::run_latency,
     .counting_rounds = 0,
     .pingpongs = bench::latency_contestants},
    {.name = "threads",
     .warmup_rounds = 1,
     .pinned = false,
     .run = bench::run_threads,
     .counting_rounds = 1,
     .contestants = bench::threads_contestants},
    {.name = "load",
     .warmup_rounds = 1,
     .pinned = true,
     .run = bench::run_load,
     .counting_rounds = 1,
     .loads = bench::load_contestants},
};

const Suite *find_suite(const std::string &name) {
  for (const Suite &s : SUITES) {
    if (name == s.name) {
      return &s;
    }
  }
  return nullptr;
}

// The usage, to out; asked for (-h, --help) it goes to standard output and the
// status is 0, else to standard error with status 2.
int usage(std::FILE *out = stderr) {
  std::fprintf(out, "usage: bench_handoff --cpus A,B [--suite");
  const char *sep = " ";
  for (const Suite &s : SUITES) {
    if (s.pinned) {
      std::fprintf(out, "%s%s", sep, s.name);
      sep = "|";
    }
  }
  std::fprintf(out, "] [--rounds N] [--trips T] --limit-ms L --json FILE\n");
  for (const Suite &s : SUITES) {
    if (!s.pinned) {
      std::fprintf(out,
                   "       bench_handoff --suite %s --producers P --consumers C "
                   "[--cpus-list A,B,...] [--rounds N] --limit-ms L --json FILE\n",
                   s.name);
    }
  }
  std::fprintf(out, "       bench_handoff --probe | --probe-pairs [--cpus-list A,B,...] --json "
                    "FILE\n       bench_handoff --suite S --fill-check --json FILE\n"
                    "       bench_handoff --list\n       bench_handoff -h | --help\n");
  return out == stderr ? 2 : 0;
}

int list_suites() {
  for (const Suite &s : SUITES) {
    std::printf("%s\n", s.name);
    if (s.pingpongs != nullptr) {
      for (const PingPongContestant &c : s.pingpongs()) {
        std::printf("  %s\t%s\n", c.kind, c.name);
      }
      continue;
    }
    if (s.loads != nullptr) {
      for (const bench::LoadContestant &c : s.loads()) {
        std::printf("  %s\t%s\n", c.kind, c.name);
      }
      continue;
    }
    for (const Contestant &c : s.contestants(s)) {
      std::printf("  %s\t%s\t%s\n", c.id, c.name, c.calls);
    }
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const bench::Options options = bench::parse(argc, argv);
  if (options.help) {
    return usage(stdout);
  }
  if (options.list) {
    return list_suites();
  }
  if (options.json.empty()) {
    return usage();
  }
  if (options.probe) {
    return bench::probe(options);
  }
  const Suite *suite = find_suite(options.suite);
  if (suite == nullptr) {
    std::fprintf(stderr, "unknown suite %s; the suites are", options.suite.c_str());
    for (const Suite &s : SUITES) {
      std::fprintf(stderr, " %s", s.name);
    }
    std::fprintf(stderr, "\n");
    return 2;
  }
  if (options.fill_check) {
    return bench::fill_check(options, *suite);
  }
  if (options.trips <= 0 || options.trips % TRIPS_PER_CLOCK_PAIR != 0) {
    std::fprintf(stderr, "--trips must be a positive multiple of %d\n", TRIPS_PER_CLOCK_PAIR);
    return 2;
  }
  if (options.limit_ms <= 0 || options.rounds <= 0) {
    std::fprintf(stderr, "--limit-ms (required) and --rounds must be positive\n");
    return 2;
  }
  if (!suite->pinned && (options.producers <= 0 || options.consumers <= 0)) {
    std::fprintf(stderr, "--producers and --consumers must be positive\n");
    return 2;
  }
  bench::shared_cpu = suite->pinned && options.cpu_a == options.cpu_b;
  return suite->run(options, *suite);
}
