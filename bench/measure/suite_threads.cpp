// The threads suite: P producers and C consumers on one queue.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "allocations.h"
#include "items.h"
#include "peer.h"
#include "result_file.h"
#include "steps.h"
#include "suites.h"
#include "test_faults.h"
#include "thread_counts.h"

namespace bench {

namespace {

// What one hand-off of the threads suite gives: wall ns per item, and per side
// (all producers, all consumers) the threads' CPU time, failed attempts, futex
// and sched_yield calls (-1 where not counted) and sleeps, as the pair suites give them per side.
struct ThreadsReport {
  double ns_per_item;
  SideFields sides; // each side's threads summed
};

// Whether every thread of the threads suite gets a CPU of its own.
bool one_per_cpu(const Options &o) {
  return o.producers + o.consumers <= static_cast<int>(o.cpu_list.size());
}

// One hand-off: every producer adds ITEMS_PER_WORKER values, the consumers
// remove as many in all, shares as equal as they go; each thread is pinned to a
// CPU of its own when there are enough (producers and consumers alternating over
// the list), and left to the scheduler otherwise. The clock runs from the release
// of every thread, all in place, to the last one's end. A wrong total, or a clock
// started before every thread was in place, ends the run. A counting hand-off
// opens every thread's futex counters before it is in place.
ThreadsReport threaded_hand_off(const Contestant &c, const Options &o, bool counting) {
  c.reset();
  const int producers = o.producers;
  const int threads = producers + o.consumers;
  const std::int64_t items = std::int64_t{producers} * ITEMS_PER_WORKER;
  const bool pinned = one_per_cpu(o);
  struct Worker {
    ThreadCounts counts;
    std::int64_t failures = 0;
    std::int64_t sum = 0;
    std::int64_t allocations = 0;
    Clock::time_point in_place; // read before the thread counts itself in place
    Clock::time_point end;
  };
  std::vector<Worker> workers(static_cast<std::size_t>(threads));
  std::atomic<int> in_place{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> running;
  // Thread j: producers at even places while both sides last, then the rest.
  std::vector<bool> is_producer;
  for (int p = 0, q = 0; p + q < threads;) {
    const bool produce = p < producers && (p <= q || q == o.consumers);
    is_producer.push_back(produce);
    (produce ? p : q) += 1;
  }
  int consumer_rank = 0;
  for (int j = 0; j < threads; ++j) {
    std::int32_t quota = ITEMS_PER_WORKER;
    if (!is_producer[static_cast<std::size_t>(j)]) {
      quota = static_cast<std::int32_t>(items / o.consumers +
                                        (consumer_rank < items % o.consumers ? 1 : 0));
      ++consumer_rank;
    }
    running.emplace_back([&, j, quota] {
      Worker &w = workers[static_cast<std::size_t>(j)];
      if (pinned ? !pin(o.cpu_list[static_cast<std::size_t>(j)]) : !pin_any(o.cpu_list)) {
        std::fprintf(stderr, "cannot pin a thread to its CPUs\n");
        std::exit(2);
      }
      if (c.set_count != nullptr) {
        c.set_count(quota, is_producer[static_cast<std::size_t>(j)]);
      }
      if (counting) {
        open_syscall_counters();
      }
      const std::int64_t allocated = thread_allocations();
      w.in_place = Clock::now();
      in_place.fetch_add(1, std::memory_order_acq_rel);
      while (!go.load(std::memory_order_acquire)) {
        sched_yield();
      }
      const ThreadCounts before = thread_counts();
      if (is_producer[static_cast<std::size_t>(j)]) {
        w.failures = c.produce();
      } else {
        w.sum = c.consume(&w.failures);
      }
      w.end = Clock::now();
      w.allocations = thread_allocations() - allocated;
      w.counts = since(before);
    });
  }
  while (!test_fault("start_early") && in_place.load(std::memory_order_acquire) != threads) {
    sched_yield();
  }
  const auto began = Clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread &t : running) {
    t.join();
  }
  ThreadsReport r{};
  std::int64_t sum = 0;
  auto last = began;
  auto latest_in_place = Clock::time_point{};
  for (int j = 0; j < threads; ++j) {
    const Worker &w = workers[static_cast<std::size_t>(j)];
    sum += w.sum;
    last = std::max(last, w.end);
    latest_in_place = std::max(latest_in_place, w.in_place);
    r.sides.allocations[is_producer[static_cast<std::size_t>(j)] ? 0 : 1] += w.allocations;
    const std::size_t side = is_producer[static_cast<std::size_t>(j)] ? 0 : 1;
    r.sides.cpu_ns[side] += w.counts.cpu_ns;
    r.sides.failures[side] += w.failures;
    // A count any thread could not take is not taken (-1).
    auto add = [](std::int64_t &total, std::int64_t n) {
      total = total < 0 || n < 0 ? -1 : total + n;
    };
    add(r.sides.futex[side], w.counts.futex);
    add(r.sides.futex_waits[side], w.counts.futex_waits);
    add(r.sides.futex_wakes[side], w.counts.futex_wakes);
    add(r.sides.yields[side], w.counts.yields);
    r.sides.sleeps[side] += w.counts.sleeps;
  }
  if (sum != items * ITEM_VALUE) {
    std::fprintf(stderr, "%s: the consumers summed %lld, expected %lld\n", c.name,
                 static_cast<long long>(sum), static_cast<long long>(items * ITEM_VALUE));
    std::exit(1);
  }
  if (latest_in_place > began) {
    std::fprintf(stderr, "%s: the clock started before every thread was in place\n", c.name);
    std::exit(1);
  }
  r.ns_per_item =
      std::chrono::duration<double, std::nano>(last - began).count() / static_cast<double>(items);
  return r;
}

} // namespace

std::vector<Contestant> threads_contestants(const Suite &suite) {
  std::vector<Contestant> all = ring_builds_of(suite);
  for (const Contestant &c : bench::peers::registry().threads) {
    all.push_back(c);
  }
  return all;
}

// The threads suite: each round one hand-off of every contestant in a shuffled
// order, with o.producers producers and o.consumers consumers; a hand-off over
// the limit is null in "ns" and listed in the round's "cut". The counting rounds
// follow, written apart ("counted"), with futex calls counted.
int run_threads(const Options &options, const Suite &suite) {
  const std::vector<Contestant> all = suite.contestants(suite);
  nlohmann::json contestants = nlohmann::json::array();
  for (const Contestant &c : all) {
    contestants.push_back(contestant_record(c));
  }
  const int timed_end = suite.warmup_rounds + options.rounds;
  const int total = timed_end + suite.counting_rounds;
  const std::vector<Step> steps = plan(all.size(), total, false, suite.counting_rounds);
  const StepResults got =
      run_steps(options.limit_ms, steps, {}, [&all, &options](const Step &step) {
        const ThreadsReport r = threaded_hand_off(all[step.index], options, step.counting);
        const double ns = r.ns_per_item * static_cast<double>(options.producers) * ITEMS_PER_WORKER;
        return over_limit(ns, options.limit_ms) ? std::string{} : as_bytes(r);
      });
  const auto reports = by_round(steps, got, total, all.size());
  // The warm-up rounds are not written, but what they allocated in their timed
  // windows is, a process's first hand-off of each contestant among them.
  for (std::size_t i = 0; i < all.size(); ++i) {
    contestants[i]["allocations_in_warmup"] =
        warmup_allocations(reports, suite.warmup_rounds, i, [](const std::string &bytes) {
          return from_bytes<ThreadsReport>(bytes).sides;
        });
  }
  nlohmann::json rounds = nlohmann::json::array();
  nlohmann::json counted = nlohmann::json::array();
  for (int r = suite.warmup_rounds; r < total; ++r) {
    nlohmann::json round = nlohmann::json::object();
    nlohmann::json cut = nlohmann::json::array();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string *bytes = reports[static_cast<std::size_t>(r)][i];
      if (bytes == nullptr) {
        cut.push_back(i);
        record_hand_off(round, 0.0, nullptr);
        continue;
      }
      const auto x = from_bytes<ThreadsReport>(*bytes);
      record_hand_off(round, x.ns_per_item, &x.sides);
    }
    round["cut"] = cut;
    (r < timed_end ? rounds : counted).push_back(round);
  }
  write_json(options.json,
             {{"suite", suite.name},
              {"producers", options.producers},
              {"consumers", options.consumers},
              {"cpus", options.cpu_list},
              {"placement", one_per_cpu(options) ? "one per CPU" : "more threads than CPUs"},
              {"items", std::int64_t{options.producers} * ITEMS_PER_WORKER},
              {"limit_ms", options.limit_ms},
              {"contestants", contestants},
              {"rounds", rounds},
              {"counted", counted}});
  return 0;
}

} // namespace bench
