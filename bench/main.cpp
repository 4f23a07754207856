// Hand-off benchmark, one process of a sweep (bench/sweep.py runs many):
//
//   bench_handoff --cpus A,B [--suite S] [--rounds N] [--limit-ms L] --json FILE
//       the producer on CPU A, the consumer on CPU B (A = B: both share one CPU);
//       per round a cache-line round trip between them (not on a shared CPU), one
//       hand-off of ITEMS_PER_WORKER values per contestant in a shuffled order,
//       and the round trip again. Every sample of every round goes to FILE; the
//       summaries are bench/report.py's work. A hand-off that takes over L ms is
//       cut off and recorded as over the limit.
//   bench_handoff --probe [--cpus-list A,B,C...] --json FILE
//       the round trip of every pair of those CPUs (default: all this process may
//       use), so that a sweep can pick near and far pairs on purpose.
#include <fcntl.h>
#include <linux/perf_event.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "contestants.h"
#include "pingpong.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ROUND_TRIPS = 2000;
constexpr int HANDOFF_WARMUP_ROUNDS = 3;
constexpr int CURVE_WARMUP_ROUNDS = 1;

// A figure rounded to a number of decimals, so that result files stay small.
double rounded(double x, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

struct Options {
  std::string suite = "handoff";
  int trips = 10000;
  int rounds = 60;
  int cpu_a = -1;
  int cpu_b = -1;
  bool probe = false;
  std::vector<int> cpu_list;
  std::string json;
  int limit_ms = 1000;
  int producers = 1; // the threads suite's counts
  int consumers = 1;
};

// Both threads pinned to one CPU: every wait between jobs gives the CPU up,
// since the thread it waits for can run only when this one does not.
bool shared_cpu = false;

inline void relax() {
  if (shared_cpu) {
    sched_yield();
  }
}

enum class Job { none, round_trip, hand_off, ping_pong, quit };

// Shared between the producer (main) and the consumer thread; each on its own line.
alignas(64) std::atomic<int> generation{0};
alignas(64) std::atomic<int> finished{0};
alignas(64) std::atomic<int> ready{0};
alignas(64) std::atomic<std::int64_t> ball{0};
Job job = Job::none;                 // written before generation is released
const Contestant *current = nullptr; // likewise
const PingPongContestant *current_pp = nullptr;
int pp_trips = 0; // the ping-pong's round trips, written before generation is released
Clock::time_point consumer_end; // written before finished is released
std::int64_t consumer_sum = 0;
std::int64_t consumer_failures = 0;

// What one thread did over a hand-off: futex system calls (-1 when they cannot be
// counted here), voluntary context switches, that is, sleeps, and the CPU time
// it used.
struct ThreadCounts {
  std::int64_t futex = -1;
  std::int64_t sleeps = 0;
  std::int64_t cpu_ns = 0;
};
ThreadCounts consumer_counts; // written before finished is released

// A counter of this thread's futex calls: the kernel's syscalls:sys_enter_futex
// tracepoint through perf_event_open, or -1 where that is not allowed or absent.
int open_futex_counter() {
  for (const char *path : {"/sys/kernel/tracing/events/syscalls/sys_enter_futex/id",
                           "/sys/kernel/debug/tracing/events/syscalls/sys_enter_futex/id"}) {
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
      continue;
    }
    unsigned long long id = 0;
    const bool read = std::fscanf(f, "%llu", &id) == 1;
    std::fclose(f);
    if (!read) {
      continue;
    }
    perf_event_attr attr{};
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof attr;
    attr.config = id;
    const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
    return fd >= 0 ? static_cast<int>(fd) : -1;
  }
  return -1;
}

ThreadCounts thread_counts() {
  thread_local const int futex_fd = open_futex_counter();
  ThreadCounts c;
  std::int64_t futex = 0;
  if (futex_fd >= 0 && read(futex_fd, &futex, sizeof futex) == sizeof futex) {
    c.futex = futex;
  }
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  c.sleeps = usage.ru_nvcsw;
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  c.cpu_ns = std::int64_t{cpu.tv_sec} * 1000000000 + cpu.tv_nsec;
  return c;
}

ThreadCounts since(const ThreadCounts &before) {
  const ThreadCounts now = thread_counts();
  return {before.futex < 0 || now.futex < 0 ? -1 : now.futex - before.futex,
          now.sleeps - before.sleeps, now.cpu_ns - before.cpu_ns};
}

// Lets this thread run on any of those CPUs, as the scheduler likes.
bool pin_any(const std::vector<int> &cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) {
    CPU_SET(static_cast<std::size_t>(cpu), &set);
  }
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

bool pin(int cpu) { return pin_any({cpu}); }

// Serves the jobs dispatched after generation `seen`, on CPU cpu, until quit.
void consumer_thread(int cpu, int seen) {
  if (!pin(cpu)) {
    std::fprintf(stderr, "cannot pin the consumer to CPU %d\n", cpu);
    std::exit(2);
  }
  for (;;) {
    int g;
    while ((g = generation.load(std::memory_order_acquire)) == seen) {
      relax();
    }
    seen = g;
    if (job == Job::quit) {
      return;
    }
    if (job == Job::round_trip) {
      for (std::int64_t i = 1; i <= ROUND_TRIPS; ++i) {
        while (ball.load(std::memory_order_acquire) != 2 * i - 1) {
        }
        ball.store(2 * i, std::memory_order_release);
      }
    } else if (job == Job::ping_pong) {
      ready.store(g, std::memory_order_release);
      current_pp->pong(pp_trips);
    } else {
      const ThreadCounts before = thread_counts();
      ready.store(g, std::memory_order_release);
      consumer_failures = 0;
      consumer_sum = current->consume(&consumer_failures);
      consumer_end = Clock::now();
      consumer_counts = since(before);
    }
    finished.store(g, std::memory_order_release);
  }
}

int dispatch(Job what, const Contestant *who) {
  job = what;
  current = who;
  return generation.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void wait_finished(int g) {
  while (finished.load(std::memory_order_acquire) != g) {
    relax();
  }
}

void wait_ready(int g) {
  while (ready.load(std::memory_order_acquire) != g) {
    relax();
  }
}

// One cache-line round trip between the two threads, in ns: ROUND_TRIPS trips
// timed TRIPS_PER_CLOCK_PAIR at a time, as the ping-pong times its trips, and the
// median of those batches' means.
double round_trip_ns() {
  static_assert(ROUND_TRIPS % TRIPS_PER_CLOCK_PAIR == 0);
  ball.store(0);
  const int g = dispatch(Job::round_trip, nullptr);
  std::vector<double> batches;
  batches.reserve(ROUND_TRIPS / TRIPS_PER_CLOCK_PAIR);
  for (std::int64_t i = 1; i <= ROUND_TRIPS;) {
    const auto began = Clock::now();
    for (int k = 0; k < TRIPS_PER_CLOCK_PAIR; ++k, ++i) {
      ball.store(2 * i - 1, std::memory_order_release);
      while (ball.load(std::memory_order_acquire) != 2 * i) {
      }
    }
    batches.push_back(std::chrono::duration<double, std::nano>(Clock::now() - began).count() /
                      TRIPS_PER_CLOCK_PAIR);
  }
  wait_finished(g);
  std::nth_element(batches.begin(),
                   batches.begin() + static_cast<std::ptrdiff_t>(batches.size() / 2),
                   batches.end());
  return batches[batches.size() / 2];
}

struct Sample {
  double ns_per_item;
  std::int64_t failures;
  SideCount adder;
  SideCount remover;
  std::int64_t producer_failures = 0;
  ThreadCounts producer;
  ThreadCounts consumer;
};

// One hand-off: the producer (this thread) starts its clock and its counts once
// the consumer is in place; the consumer stops the clock after the last value. On
// a shared CPU the clock starts before the consumer is woken, since from then on
// the consumer may run (and spin on an empty queue) while the producer waits for
// the CPU. A wrong sum ends the run.
Sample hand_off(const Contestant &c) {
  c.reset();
  ThreadCounts before;
  Clock::time_point began;
  if (shared_cpu) {
    before = thread_counts();
    began = Clock::now();
  }
  const int g = dispatch(Job::hand_off, &c);
  wait_ready(g);
  if (!shared_cpu) {
    before = thread_counts();
    began = Clock::now();
  }
  const std::int64_t full = c.produce();
  const ThreadCounts producer = since(before);
  wait_finished(g);
  if (consumer_sum != EXPECTED_SUM) {
    std::fprintf(stderr, "%s: consumer summed %lld, expected %lld\n", c.name,
                 static_cast<long long>(consumer_sum), static_cast<long long>(EXPECTED_SUM));
    std::exit(1);
  }
  const double ns = std::chrono::duration<double, std::nano>(consumer_end - began).count();
  Sample s{ns / ITEMS_PER_WORKER, consumer_failures, {}, {}, full, producer, consumer_counts};
  if (c.counts != nullptr) {
    c.counts(&s.adder, &s.remover);
  }
  return s;
}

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

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : "";
    if (flag == "--probe") {
      o.probe = true;
      continue;
    }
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
  if (o.json.empty()) {
    std::fprintf(stderr, "usage: bench_handoff (--cpus A,B [--suite handoff|capacity|locks|"
                         "latency] [--rounds N] [--trips T] [--limit-ms L] | --suite threads "
                         "--producers P --consumers C [--cpus-list A,B,...] [--rounds N] | "
                         "--probe [--cpus-list A,B,...]) "
                         "--json FILE\n");
    std::exit(2);
  }
  if (o.cpu_list.empty()) {
    o.cpu_list = allowed_cpus();
  }
  if (!o.probe && o.cpu_a < 0) {
    o.cpu_a = o.cpu_list.at(0);
    o.cpu_b = o.cpu_list.at(o.cpu_list.size() > 1 ? 1 : 0);
  }
  return o;
}

// The one way a result reaches its file: one JSON document, written whole.
void write_json(const std::string &path, const nlohmann::json &document) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(2);
  }
  const std::string text = document.dump() + "\n";
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

// Median round trip of a few measurements between every pair of CPUs.
int probe(const Options &o) {
  nlohmann::json pairs = nlohmann::json::array();
  for (std::size_t i = 0; i < o.cpu_list.size(); ++i) {
    for (std::size_t j = i + 1; j < o.cpu_list.size(); ++j) {
      const int a = o.cpu_list[i];
      const int b = o.cpu_list[j];
      if (!pin(a)) {
        continue;
      }
      std::thread consumer(consumer_thread, b, generation.load());
      std::vector<double> trips;
      for (int k = 0; k < 7; ++k) {
        trips.push_back(round_trip_ns());
      }
      dispatch(Job::quit, nullptr);
      consumer.join();
      std::sort(trips.begin(), trips.end());
      pairs.push_back({a, b, rounded(trips[trips.size() / 2], 1)});
    }
  }
  write_json(o.json, {{"pairs", pairs}});
  return 0;
}

// 0, 1, ..., n - 1: the contestants' indices, shuffled anew each round.
std::vector<std::size_t> indices(std::size_t n) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

// The contestants of one suite: the hand-off's (both programs' rings, the peers,
// the reshaped copies), or those of one curve ("capacity" or "locks").
std::vector<Contestant> suite_contestants(const std::string &suite) {
  std::vector<Contestant> all;
  for (const Contestant &c : timed_ring_contestants()) {
    if (c.suite == suite) {
      all.push_back(c);
    }
  }
  if (suite == "handoff") {
    for (const Contestant &c : peer_contestants()) {
      all.push_back(c);
    }
    return all;
  }
  if (suite == "threads") {
    for (const Contestant &c : mpmc_peer_contestants()) {
      all.push_back(c);
    }
    return all;
  }
  for (Contestant c : peer_capacity_contestants()) {
    if (suite == "capacity") {
      all.push_back(c);
    } else if (c.slots == 100001 && std::string(c.kind) == "reference") {
      c.suite = "locks"; // the reference at the lock kinds' size
      all.push_back(c);
    }
  }
  return all;
}

// Per side, [producer, consumer].
nlohmann::json sides(std::int64_t producer, std::int64_t consumer) { return {producer, consumer}; }

nlohmann::json side_count(const SideCount &c) { return {c.calls, c.loads, c.moved}; }

// --- Steps, each run in a child process under the time limit ------------------
// The timed work of a process is a list of steps (round trips, hand-offs,
// ping-pongs), planned here, shuffled orders included, and run in a child forked
// from this process, which runs no other thread. The child reports each step as
// it ends, over a pipe. A step that runs past the limit is cut off: the child is
// killed, the step recorded as over the limit, and a new child carries on with
// the next step. A child that fails (a wrong sum, a value that came back
// changed) ends the run with its status.

struct Step {
  enum Kind { round_trip, timed } kind;
  int round;
  std::size_t index; // the contestant (timed), or 0 before and 1 after the round
};

// What the parent learns of each step: its bytes, or that it was cut off.
struct StepResults {
  std::vector<std::string> bytes;
  std::vector<bool> cut;
};

using StepRunner = std::function<std::string(const Step &)>;

// Slack beyond the limit for what a step does besides its hand-off (the
// uncontended run after it, a few ms, and its report): a step cut off took over
// the limit in its hand-off alone. A new child's start-up is not counted: the
// first step's time runs from its "set up" report.
constexpr int STEP_SLACK_MS = 50;

template <class T> std::string as_bytes(const T &value) {
  return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

template <class T> T from_bytes(const std::string &bytes) {
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

bool read_all(int fd, void *into, std::size_t n) {
  auto *p = static_cast<char *>(into);
  while (n > 0) {
    const ssize_t got = read(fd, p, n);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, const void *from, std::size_t n) {
  const auto *p = static_cast<const char *>(from);
  while (n > 0) {
    const ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// A forked child's own copy of every page is made when it first writes one; it
// writes each writable private page once before timing anything, so that no
// hand-off pays for those copies.
void touch_writable_pages() {
  std::FILE *maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) {
    return;
  }
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long lo = 0;
    unsigned long hi = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) == 3 && perms[0] == 'r' &&
        perms[1] == 'w' && perms[3] == 'p') {
      for (std::uintptr_t at = lo; at < hi; at += page) {
        auto *byte = reinterpret_cast<volatile char *>(at);
        *byte = *byte;
      }
    }
  }
  std::fclose(maps);
}

// Report header: the step that ended (-1: the child is set up) and its bytes.
struct StepReport {
  std::int64_t step;
  std::int64_t bytes;
};

[[noreturn]] void child(const Options &o, const std::vector<Step> &steps, std::size_t first, int fd,
                        const StepRunner &run) {
  prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the process that reads the reports
  touch_writable_pages();
  const bool pair = o.suite != "threads"; // the threads suite starts threads of its own
  if (pair && !pin(o.cpu_a)) {
    std::fprintf(stderr, "cannot pin the producer to CPU %d\n", o.cpu_a);
    _exit(2);
  }
  std::thread consumer;
  if (pair) {
    consumer = std::thread(consumer_thread, o.cpu_b, generation.load());
  }
  StepReport ready_report{-1, 0};
  write_all(fd, &ready_report, sizeof ready_report);
  for (std::size_t k = first; k < steps.size(); ++k) {
    const std::string bytes = run(steps[k]);
    const StepReport report{static_cast<std::int64_t>(k), static_cast<std::int64_t>(bytes.size())};
    if (!write_all(fd, &report, sizeof report) || !write_all(fd, bytes.data(), bytes.size())) {
      _exit(2);
    }
  }
  if (pair) {
    dispatch(Job::quit, nullptr);
    consumer.join();
  }
  _exit(0);
}

int elapsed_ms(Clock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Runs every step in children, one after another; each step gets limit_ms (plus
// the slack) from the report before it. A failed child ends this process too.
StepResults run_steps(const Options &o, const std::vector<Step> &steps, const StepRunner &run) {
  StepResults out{std::vector<std::string>(steps.size()), std::vector<bool>(steps.size(), false)};
  std::size_t next = 0;
  while (next < steps.size()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      std::perror("pipe2");
      std::exit(2);
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      std::exit(2);
    }
    if (pid == 0) {
      close(fds[0]);
      child(o, steps, next, fds[1], run);
    }
    close(fds[1]);
    // The first step's time runs from the child's "set up" report.
    auto since = Clock::now();
    bool set_up = false;
    for (;;) {
      const int limit = set_up ? o.limit_ms + STEP_SLACK_MS : 60000;
      pollfd p{fds[0], POLLIN, 0};
      const int left = std::max(0, limit - elapsed_ms(since));
      const int ready_fds = poll(&p, 1, left);
      if (ready_fds < 0 && errno == EINTR) {
        continue;
      }
      if (ready_fds == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (!set_up) {
          std::fprintf(stderr, "a child took over a minute to set up\n");
          std::exit(2);
        }
        out.cut[next] = true;
        ++next;
        break;
      }
      StepReport report{};
      if (!read_all(fds[0], &report, sizeof report)) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::fprintf(stderr, "a step failed (%s %d)\n", WIFEXITED(status) ? "status" : "signal",
                       WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
          std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
        }
        next = steps.size();
        break;
      }
      since = Clock::now();
      if (report.step < 0) {
        set_up = true;
        continue;
      }
      std::string bytes(static_cast<std::size_t>(report.bytes), '\0');
      if (!read_all(fds[0], bytes.data(), bytes.size())) {
        std::fprintf(stderr, "a child's report ended early\n");
        std::exit(2);
      }
      out.bytes[static_cast<std::size_t>(report.step)] = std::move(bytes);
      next = static_cast<std::size_t>(report.step) + 1;
    }
    close(fds[0]);
  }
  return out;
}

// Each round: a round trip (none on a shared CPU, nor in the threads suite), every
// contestant once in a shuffled order, a round trip again.
std::vector<Step> plan(std::size_t contestants, int rounds, bool round_trips) {
  std::mt19937 rng(std::random_device{}());
  std::vector<std::size_t> order = indices(contestants);
  std::vector<Step> steps;
  for (int r = 0; r < rounds; ++r) {
    if (round_trips) {
      steps.push_back({Step::round_trip, r, 0});
    }
    std::shuffle(order.begin(), order.end(), rng);
    for (const std::size_t i : order) {
      steps.push_back({Step::timed, r, i});
    }
    if (round_trips) {
      steps.push_back({Step::round_trip, r, 1});
    }
  }
  return steps;
}

// Both round trips of each round, or none on a shared CPU.
std::vector<nlohmann::json> round_trips(const std::vector<Step> &steps, const StepResults &got,
                                        int rounds) {
  std::vector<nlohmann::json> rt(static_cast<std::size_t>(rounds), nlohmann::json::array());
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (steps[k].kind == Step::round_trip) {
      rt[static_cast<std::size_t>(steps[k].round)].push_back(
          rounded(from_bytes<double>(got.bytes[k]), 1));
    }
  }
  return rt;
}

// The bytes of every timed step that was not cut off, by round and contestant;
// null where the step was cut off.
std::vector<std::vector<const std::string *>> by_round(const std::vector<Step> &steps,
                                                       const StepResults &got, int rounds,
                                                       std::size_t contestants) {
  std::vector<std::vector<const std::string *>> out(
      static_cast<std::size_t>(rounds), std::vector<const std::string *>(contestants, nullptr));
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (steps[k].kind == Step::timed && !got.cut[k]) {
      out[static_cast<std::size_t>(steps[k].round)][steps[k].index] = &got.bytes[k];
    }
  }
  return out;
}

// One hand-off's report: its sample and, where the contestant has one, its
// uncontended cost per attempt (both sides on this thread), -1 otherwise.
struct HandOffReport {
  Sample sample;
  double solo_ns;
};

// The hand-off, capacity and lock-kind suites alike. Each round: a round trip,
// one hand-off of each contestant in a shuffled order (each side's failed
// attempts, futex calls, sleeps and CPU time counted; -1 where not counted) and,
// where a contestant has one, its uncontended cost per attempt, then a round trip
// again. Warm-up rounds are run and not written; a hand-off over the limit is
// null in "ns" and listed in the round's "cut".
int run_rounds(const Options &options, int warmup_rounds) {
  const std::vector<Contestant> all = suite_contestants(options.suite);
  nlohmann::json contestants = nlohmann::json::array();
  for (const Contestant &c : all) {
    contestants.push_back({{"name", c.name},
                           {"kind", c.kind},
                           {"slots", c.slots},
                           {"counts_failures", c.counts_failures},
                           {"counted", c.counts != nullptr}});
  }
  const int total = warmup_rounds + options.rounds;
  const std::vector<Step> steps = plan(all.size(), total, !shared_cpu);
  const StepResults got = run_steps(options, steps, [&all](const Step &step) {
    if (step.kind == Step::round_trip) {
      return as_bytes(round_trip_ns());
    }
    const Contestant &c = all[step.index];
    HandOffReport report{hand_off(c), -1.0};
    if (c.solo != nullptr) {
      const auto began = Clock::now();
      c.solo();
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - began).count();
      report.solo_ns = ns / (2.0 * ITEMS_PER_WORKER);
    }
    return as_bytes(report);
  });
  const std::vector<nlohmann::json> rt = round_trips(steps, got, total);
  const auto reports = by_round(steps, got, total, all.size());
  nlohmann::json rounds = nlohmann::json::array();
  for (int r = warmup_rounds; r < total; ++r) {
    nlohmann::json round = {{"rt", rt[static_cast<std::size_t>(r)]}};
    nlohmann::json counts = nlohmann::json::object();
    nlohmann::json cut = nlohmann::json::array();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string *bytes = reports[static_cast<std::size_t>(r)][i];
      if (bytes == nullptr) {
        cut.push_back(i);
        round["ns"].push_back(nullptr);
        round["failures"].push_back(sides(-1, -1));
        round["futex"].push_back(sides(-1, -1));
        round["sleeps"].push_back(sides(-1, -1));
        round["cpu_ns"].push_back(sides(-1, -1));
        round["solo_ns"].push_back(-1.0);
        continue;
      }
      const auto report = from_bytes<HandOffReport>(*bytes);
      const Sample &x = report.sample;
      round["ns"].push_back(rounded(x.ns_per_item, 3));
      round["failures"].push_back(all[i].counts_failures ? sides(x.producer_failures, x.failures)
                                                         : sides(-1, -1));
      round["futex"].push_back(sides(x.producer.futex, x.consumer.futex));
      round["sleeps"].push_back(sides(x.producer.sleeps, x.consumer.sleeps));
      round["cpu_ns"].push_back(sides(x.producer.cpu_ns, x.consumer.cpu_ns));
      round["solo_ns"].push_back(rounded(report.solo_ns, 3));
      if (all[i].counts != nullptr) {
        counts[std::to_string(i)] = {side_count(x.adder), side_count(x.remover)};
      }
    }
    round["counts"] = counts;
    round["cut"] = cut;
    rounds.push_back(round);
  }
  write_json(options.json, {{"suite", options.suite},
                            {"cpus", {options.cpu_a, options.cpu_b}},
                            {"items", ITEMS_PER_WORKER},
                            {"limit_ms", options.limit_ms},
                            {"contestants", contestants},
                            {"rounds", rounds}});
  return 0;
}

// One ping-pong of n round trips: the consumer echoes, this thread times them
// into h.
void ping_pong(const PingPongContestant &c, int n, Histogram *h) {
  c.reset();
  pp_trips = n;
  current_pp = &c; // both written before dispatch releases generation
  const int g = dispatch(Job::ping_pong, nullptr);
  wait_ready(g);
  c.ping(n, h);
  wait_finished(g);
}

// What one steady_clock::now() costs on this thread, in ns: the median over
// batches of back-to-back readings.
double clock_cost_ns() {
  constexpr int READINGS = 1000;
  std::vector<double> per_reading;
  for (int batch = 0; batch < 101; ++batch) {
    const auto began = Clock::now();
    for (int i = 0; i < READINGS; ++i) {
      [[maybe_unused]] const volatile auto t = Clock::now().time_since_epoch().count();
    }
    per_reading.push_back(std::chrono::duration<double, std::nano>(Clock::now() - began).count() /
                          READINGS);
  }
  std::sort(per_reading.begin(), per_reading.end());
  return per_reading[per_reading.size() / 2];
}

// The latency suite: each round a round trip, one ping-pong of every contestant
// in a shuffled order, a round trip again; per contestant the non-empty bins of
// its histogram as [bin, count] pairs (none for a ping-pong over the limit,
// listed in the round's "cut"). Round trips are timed TRIPS_PER_CLOCK_PAIR at a
// time (pingpong.h), and what one clock reading costs is recorded.
int run_latency(const Options &options) {
  std::vector<PingPongContestant> all = ring_pingpong_contestants();
  for (const PingPongContestant &c : peer_pingpong_contestants()) {
    all.push_back(c);
  }
  nlohmann::json contestants = nlohmann::json::array();
  for (const PingPongContestant &c : all) {
    contestants.push_back({{"name", c.name}, {"kind", c.kind}});
  }
  const int total = 1 + options.rounds; // one warm-up round
  const std::vector<Step> steps = plan(all.size(), total, !shared_cpu);
  const int trips = options.trips;
  const StepResults got = run_steps(options, steps, [&all, trips](const Step &step) {
    if (step.kind == Step::round_trip) {
      return as_bytes(round_trip_ns());
    }
    Histogram h{};
    ping_pong(all[step.index], trips, &h);
    return as_bytes(h);
  });
  const std::vector<nlohmann::json> rt = round_trips(steps, got, total);
  const auto hists = by_round(steps, got, total, all.size());
  nlohmann::json rounds = nlohmann::json::array();
  for (int r = 1; r < total; ++r) {
    nlohmann::json round = {{"rt", rt[static_cast<std::size_t>(r)]}};
    nlohmann::json cut = nlohmann::json::array();
    for (std::size_t i = 0; i < all.size(); ++i) {
      nlohmann::json bins = nlohmann::json::array();
      const std::string *bytes = hists[static_cast<std::size_t>(r)][i];
      if (bytes == nullptr) {
        cut.push_back(i);
      } else {
        const auto h = from_bytes<Histogram>(*bytes);
        for (std::size_t b = 0; b < h.size(); ++b) {
          if (h[b] != 0) {
            bins.push_back({b, h[b]});
          }
        }
      }
      round["hist"].push_back(bins);
    }
    round["cut"] = cut;
    rounds.push_back(round);
  }
  write_json(options.json, {{"suite", "latency"},
                            {"cpus", {options.cpu_a, options.cpu_b}},
                            {"trips", options.trips},
                            {"trips_per_clock_pair", TRIPS_PER_CLOCK_PAIR},
                            {"clock_ns", rounded(clock_cost_ns(), 2)},
                            {"bins_per_decade", 100},
                            {"limit_ms", options.limit_ms},
                            {"contestants", contestants},
                            {"rounds", rounds}});
  return 0;
}

// --- The threads suite: P producers and C consumers on one queue ---

// What one hand-off of the threads suite gives: wall ns per item, and all
// threads' CPU time, failed attempts (producers', consumers'), futex calls (-1
// where not counted) and sleeps.
struct ThreadsReport {
  double ns_per_item;
  std::int64_t cpu_ns;
  std::int64_t failures[2];
  std::int64_t futex;
  std::int64_t sleeps;
};

// Whether every thread of the threads suite gets a CPU of its own.
bool one_per_cpu(const Options &o) {
  return o.producers + o.consumers <= static_cast<int>(o.cpu_list.size());
}

// One hand-off: every producer adds ITEMS_PER_WORKER values, the consumers
// remove as many in all, shares as equal as they go; each thread is pinned to a
// CPU of its own when there are enough (producers and consumers alternating over
// the list), and left to the scheduler otherwise. The clock runs from the release
// of every thread, all in place, to the last one's end. A wrong total ends the run.
ThreadsReport threaded_hand_off(const Contestant &c, const Options &o) {
  c.reset();
  const int producers = o.producers;
  const int threads = producers + o.consumers;
  const std::int64_t items = std::int64_t{producers} * ITEMS_PER_WORKER;
  const bool pinned = one_per_cpu(o);
  struct Worker {
    ThreadCounts counts;
    std::int64_t failures = 0;
    std::int64_t sum = 0;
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
        c.set_count(quota);
      }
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
      w.counts = since(before);
    });
  }
  while (in_place.load(std::memory_order_acquire) != threads) {
    sched_yield();
  }
  const auto began = Clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread &t : running) {
    t.join();
  }
  ThreadsReport r{0.0, 0, {0, 0}, 0, 0};
  std::int64_t sum = 0;
  auto last = began;
  for (int j = 0; j < threads; ++j) {
    const Worker &w = workers[static_cast<std::size_t>(j)];
    sum += w.sum;
    last = std::max(last, w.end);
    r.cpu_ns += w.counts.cpu_ns;
    r.failures[is_producer[static_cast<std::size_t>(j)] ? 0 : 1] += w.failures;
    r.futex = r.futex < 0 || w.counts.futex < 0 ? -1 : r.futex + w.counts.futex;
    r.sleeps += w.counts.sleeps;
  }
  if (sum != items * ITEM_VALUE) {
    std::fprintf(stderr, "%s: the consumers summed %lld, expected %lld\n", c.name,
                 static_cast<long long>(sum), static_cast<long long>(items * ITEM_VALUE));
    std::exit(1);
  }
  r.ns_per_item =
      std::chrono::duration<double, std::nano>(last - began).count() / static_cast<double>(items);
  return r;
}

// The threads suite: each round one hand-off of every contestant in a shuffled
// order, with o.producers producers and o.consumers consumers; a hand-off over
// the limit is null in "ns" and listed in the round's "cut".
int run_threads(const Options &options) {
  const std::vector<Contestant> all = suite_contestants("threads");
  nlohmann::json contestants = nlohmann::json::array();
  for (const Contestant &c : all) {
    contestants.push_back({{"name", c.name}, {"kind", c.kind}});
  }
  const int total = 1 + options.rounds; // one warm-up round
  const std::vector<Step> steps = plan(all.size(), total, false);
  const StepResults got = run_steps(options, steps, [&all, &options](const Step &step) {
    return as_bytes(threaded_hand_off(all[step.index], options));
  });
  const auto reports = by_round(steps, got, total, all.size());
  nlohmann::json rounds = nlohmann::json::array();
  for (int r = 1; r < total; ++r) {
    nlohmann::json round = nlohmann::json::object();
    nlohmann::json cut = nlohmann::json::array();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string *bytes = reports[static_cast<std::size_t>(r)][i];
      if (bytes == nullptr) {
        cut.push_back(i);
        round["ns"].push_back(nullptr);
        round["cpu_ns"].push_back(-1);
        round["failures"].push_back(sides(-1, -1));
        round["futex"].push_back(-1);
        round["sleeps"].push_back(-1);
        continue;
      }
      const auto x = from_bytes<ThreadsReport>(*bytes);
      round["ns"].push_back(rounded(x.ns_per_item, 3));
      round["cpu_ns"].push_back(x.cpu_ns);
      round["failures"].push_back(sides(x.failures[0], x.failures[1]));
      round["futex"].push_back(x.futex);
      round["sleeps"].push_back(x.sleeps);
    }
    round["cut"] = cut;
    rounds.push_back(round);
  }
  write_json(options.json,
             {{"suite", "threads"},
              {"producers", options.producers},
              {"consumers", options.consumers},
              {"cpus", options.cpu_list},
              {"placement", one_per_cpu(options) ? "one per CPU" : "more threads than CPUs"},
              {"items", std::int64_t{options.producers} * ITEMS_PER_WORKER},
              {"limit_ms", options.limit_ms},
              {"contestants", contestants},
              {"rounds", rounds}});
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const Options options = parse(argc, argv);
  if (options.probe) {
    return probe(options);
  }
  if (options.suite != "handoff" && options.suite != "capacity" && options.suite != "locks" &&
      options.suite != "latency" && options.suite != "threads") {
    std::fprintf(stderr, "unknown suite %s\n", options.suite.c_str());
    return 2;
  }
  if (options.trips <= 0 || options.trips % TRIPS_PER_CLOCK_PAIR != 0) {
    std::fprintf(stderr, "--trips must be a positive multiple of %d\n", TRIPS_PER_CLOCK_PAIR);
    return 2;
  }
  if (options.limit_ms <= 0 || options.rounds <= 0) {
    std::fprintf(stderr, "--limit-ms and --rounds must be positive\n");
    return 2;
  }
  if (options.suite == "threads") {
    if (options.producers <= 0 || options.consumers <= 0) {
      std::fprintf(stderr, "--producers and --consumers must be positive\n");
      return 2;
    }
    return run_threads(options);
  }
  shared_cpu = options.cpu_a == options.cpu_b;
  return options.suite == "latency"   ? run_latency(options)
         : options.suite == "handoff" ? run_rounds(options, HANDOFF_WARMUP_ROUNDS)
                                      : run_rounds(options, CURVE_WARMUP_ROUNDS);
}
