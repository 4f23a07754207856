/*
 * Builds a shuffled list of steps, runs it in forked children and sorts what they report by round
 * and contestant. run_steps forks a child that sends a StepReport header and then the step's bytes
 * through a pipe, which the parent polls against a time limit. A step is known throughout by its
 * position in the list, so round_trips and by_round need the same list that run_steps was given.
 */
#include "steps.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>

#include "options.h"
#include "result_file.h"

namespace bench {
namespace {

// Slack beyond the limit for what a step does besides its hand-off (the
// uncontended run after it, a few ms, and its report): a step cut off took over
// the limit in its hand-off alone. A new child's start-up is not counted: the
// first step's time runs from its "set up" report.
constexpr int STEP_SLACK_MS = 50;

// A pipe may hand over fewer bytes than asked, so this reads on until n have come. False means an
// error or the end of the pipe, even after part of the bytes; n of 0 gives true without a read, as
// an empty report needs.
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
    // Takes mappings such as rw-p; a shared one has s in the fourth place and is passed over, as
    // fork makes no private copy of it.
    if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) == 3 && perms[0] == 'r' &&
        perms[1] == 'w' && perms[3] == 'p') {
      for (std::uintptr_t at = lo; at < hi; at += page) {
        // volatile keeps the compiler from dropping a write that puts the same value back.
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

// Runs the steps from first on and ends by _exit, which leaves alone the exit handlers and stdio
// buffers inherited from the parent.
[[noreturn]] void child(const std::vector<Step> &steps, std::size_t first, int fd,
                        const StepSession &session, const StepRunner &run) {
  prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the process that reads the reports
  touch_writable_pages();
  if (session.set_up) {
    session.set_up();
  }
  StepReport ready_report{-1, 0};
  write_all(fd, &ready_report, sizeof ready_report);
  for (std::size_t k = first; k < steps.size(); ++k) {
    const std::string bytes = run(steps[k]);
    // k counts from the start of the whole list, not from first, so the parent can use it as an
    // index.
    const StepReport report{static_cast<std::int64_t>(k), static_cast<std::int64_t>(bytes.size())};
    if (!write_all(fd, &report, sizeof report) || !write_all(fd, bytes.data(), bytes.size())) {
      _exit(2);
    }
  }
  if (session.tear_down) {
    session.tear_down();
  }
  _exit(0);
}

int elapsed_ms(Clock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// 0, 1, ..., n - 1: the contestants' indices, shuffled anew each round.
std::vector<std::size_t> indices(std::size_t n) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

} // namespace

StepResults run_steps(int limit_ms, const std::vector<Step> &steps, const StepSession &session,
                      const StepRunner &run) {
  StepResults out{std::vector<std::string>(steps.size()), std::vector<bool>(steps.size(), false)};
  // The first step with no result yet. If steps 0 to 3 have reported and step 4 runs out of time,
  // cut[4] is set, next becomes 5 and a new child starts there.
  std::size_t next = 0;
  while (next < steps.size()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      std::perror("pipe2");
      std::exit(2);
    }
    // Text left in the stdio buffers would be copied by fork and could be printed twice, the
    // second time by a child that leaves through std::exit.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      std::exit(2);
    }
    if (pid == 0) {
      close(fds[0]);
      child(steps, next, fds[1], session, run);
    }
    // If the parent kept this write end open, its reads would not see the end of the pipe after
    // the child exits.
    close(fds[1]);
    // The first step's time runs from the child's "set up" report.
    auto since = Clock::now();
    bool set_up = false;
    for (;;) {
      const int limit = set_up ? limit_ms + STEP_SLACK_MS : 60000;
      pollfd p{fds[0], POLLIN, 0};
      // Worked out afresh after an interruption, so signals do not lengthen the limit; held at 0
      // or more because poll waits without end on a negative timeout.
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
      // With no further header to read, the child's exit status tells a finished list from a
      // failure. A failing status is passed on as this process's own; death by a signal becomes
      // status 1.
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
      // Must come before the move below, after which the content of bytes is unspecified.
      out.cut[static_cast<std::size_t>(report.step)] = bytes.empty(); // over by its own clock
      out.bytes[static_cast<std::size_t>(report.step)] = std::move(bytes);
      next = static_cast<std::size_t>(report.step) + 1;
    }
    close(fds[0]);
  }
  return out;
}

std::vector<Step> plan(std::size_t contestants, int rounds, bool round_trips, int counting_rounds) {
  std::mt19937 rng(std::random_device{}());
  std::vector<std::size_t> order = indices(contestants);
  std::vector<Step> steps;
  for (int r = 0; r < rounds; ++r) {
    // With 10 rounds and 2 counting rounds, r of 8 and 9 count.
    const bool counting = r >= rounds - counting_rounds;
    if (round_trips) {
      steps.push_back({Step::round_trip, r, 0, counting});
    }
    std::shuffle(order.begin(), order.end(), rng);
    for (const std::size_t i : order) {
      steps.push_back({Step::timed, r, i, counting});
    }
    if (round_trips) {
      steps.push_back({Step::round_trip, r, 1, counting});
    }
  }
  return steps;
}

std::vector<nlohmann::json> round_trips(const std::vector<Step> &steps, const StepResults &got,
                                        int rounds) {
  std::vector<nlohmann::json> rt(static_cast<std::size_t>(rounds), nlohmann::json::array());
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (steps[k].task == Step::round_trip) {
      // Steps are taken in list order, so the trip before a round's contestants comes first in its
      // array.
      rt[static_cast<std::size_t>(steps[k].round)].push_back(
          rounded(from_bytes<double>(got.bytes[k]), 1));
    }
  }
  return rt;
}

// The pointers lead into got.bytes, so got must outlive the result and keep its strings unchanged.
std::vector<std::vector<const std::string *>> by_round(const std::vector<Step> &steps,
                                                       const StepResults &got, int rounds,
                                                       std::size_t contestants) {
  std::vector<std::vector<const std::string *>> out(
      static_cast<std::size_t>(rounds), std::vector<const std::string *>(contestants, nullptr));
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (steps[k].task == Step::timed && !got.cut[k]) {
      out[static_cast<std::size_t>(steps[k].round)][steps[k].index] = &got.bytes[k];
    }
  }
  return out;
}

} // namespace bench
