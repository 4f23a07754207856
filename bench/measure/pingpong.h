// Latency of one hand-off: one value out through one queue and back through
// another, nothing else in flight. The producer thread times each round trip; the
// consumer sends every value it receives straight back. Out and Back are the two
// queues' sides: static bool add(std::int32_t) and static std::int32_t remove(),
// which returns 0 when the queue is empty (0 is never sent).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Round trips are timed this many at a time, each batch by one pair of clock
// readings: a reading's cost (tens of ns; bench_handoff records it) and the
// clock's step would each be a large part of a single trip of 100-300 ns. A
// batch's mean stands for each of its trips; its step is the clock's over 8, and
// a bin at 60 ns or more (1.4 ns wide) is no narrower for a step of up to 11 ns.
inline constexpr int TRIPS_PER_CLOCK_PAIR = 8;

// Round-trip times in log bins, 100 a decade from 1 ns: bin b holds times in
// [10^(b/100), 10^((b+1)/100)) ns, the last one everything longer.
inline constexpr int LATENCY_BINS = 800;
using Histogram = std::array<std::int64_t, LATENCY_BINS>;

inline int latency_bin(double ns) {
  const int bin = static_cast<int>(std::floor(100.0 * std::log10(std::max(ns, 1.0))));
  return std::min(bin, LATENCY_BINS - 1);
}

struct PingPongContestant {
  const char *name;
  const char *kind;                      // "ring", "mutex", "reference" or "moodycamel"
  void (*reset)();                       // both queues empty; no thread is running
  void (*ping)(int trips, Histogram *h); // the producer's side, timed
  void (*pong)(int trips);               // the consumer's side
};

template <class Out, class Back> struct PingPong {
  // Sends 1, 2, ..., trips, each only once the previous one is back, timing
  // TRIPS_PER_CLOCK_PAIR trips at a time (trips is a multiple of it); a value that
  // comes back changed ends the run.
  static void ping(int trips, Histogram *h) {
    using Clock = std::chrono::steady_clock;
    for (std::int32_t i = 1; i <= trips;) {
      const auto began = Clock::now();
      for (int k = 0; k < TRIPS_PER_CLOCK_PAIR; ++k, ++i) {
        while (!Out::add(i)) {
        }
        std::int32_t back;
        while ((back = Back::remove()) == 0) {
        }
        if (back != i) {
          std::fprintf(stderr, "ping-pong: sent %d, got %d back\n", i, back);
          std::exit(1);
        }
      }
      const double per_trip =
          std::chrono::duration<double, std::nano>(Clock::now() - began).count() /
          TRIPS_PER_CLOCK_PAIR;
      (*h)[static_cast<std::size_t>(latency_bin(per_trip))] += TRIPS_PER_CLOCK_PAIR;
    }
  }

  static void pong(int trips) {
    for (int i = 0; i < trips; ++i) {
      std::int32_t value;
      while ((value = Out::remove()) == 0) {
      }
      while (!Back::add(value)) {
      }
    }
  }
};

std::vector<PingPongContestant> ring_pingpong_contestants();
