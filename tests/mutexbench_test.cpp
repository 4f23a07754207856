// Instants as mutexbench prints them, the choice of the latest end and the
// report's difference (also when a run crosses a second boundary), the failure
// counts at their limit, and the end readings of several workers that end at once.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "instants.h"
#include "loops.h"
#include "program.h"
#include "ring.h"
#include "workers.h"

// The workers' clock (gettimeofday, wrapped at link time): while a test holds
// ends_at_once, each worker thread waits there until all have come, then gets a
// scripted reading of its own, so that the end steps of several workers run at
// the same moment. Any other call passes through.
namespace {
struct EndsAtOnce {
  pthread_t test_thread;
  std::barrier<> arrived;
  std::atomic<int> next{0};
  std::vector<timeval> readings; // one per worker, by order of arrival
};
std::atomic<EndsAtOnce *> ends_at_once{nullptr};
} // namespace

extern "C" int __real_gettimeofday(timeval *tv, void *tz);
extern "C" int __wrap_gettimeofday(timeval *tv, void *tz) {
  EndsAtOnce *ends = ends_at_once.load();
  if (ends == nullptr || pthread_equal(pthread_self(), ends->test_thread)) {
    return __real_gettimeofday(tv, tz);
  }
  const auto k = static_cast<std::size_t>(ends->next.fetch_add(1));
  ends->arrived.arrive_and_wait();
  // Written here, as the clock would: a reading stored outside mutex races.
  *tv = ends->readings[k];
  return 0;
}

namespace {

std::string printed(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12f", static_cast<double>(value));
  return text;
}

TEST(Instant, PrintsTheFractionOfItsSecondRoundedToSinglePrecision) {
  struct Case {
    timeval reading;
    const char *expected;
  };
  const Case cases[] = {
      {{0, 123456}, "0.123456001282"},
      {{1766380834, 123456}, "0.123456001282"}, // whole seconds are not part of it
      {{0, 500000}, "0.500000000000"},
      {{0, 999999}, "0.999998986721"},
      {{0, 0}, "0.000000000000"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(printed(instant(c.reading)), c.expected) << c.reading.tv_usec << " us";
  }
}

// Folds main's and the workers' end readings in every order the threads could
// take, then checks what the report would print.
TEST(Report, LatestEndIsChosenByFullReadingAndDifferenceNeverGoesNegative) {
  struct Case {
    const char *why;
    timeval creation;
    std::vector<timeval> ends; // main, producer, consumer
    const char *latest;
    const char *difference;
  };
  const Case cases[] = {
      {"one second: the largest fraction is the latest",
       {100, 100000},
       {{100, 150000}, {100, 300000}, {100, 250000}},
       "0.300000011921",
       "0.200000017881"},
      {"one second: main's end is the latest",
       {100, 100000},
       {{100, 900000}, {100, 500000}, {100, 500000}},
       "0.899999976158",
       "0.799999952316"},
      {"boundary inside the run: workers end in the next second",
       {100, 900000},
       {{101, 50000}, {101, 100000}, {101, 100000}},
       "0.100000001490",
       "0.200000017881"},
      {"main's fraction is larger, but the workers end a second later",
       {100, 500000},
       {{100, 600000}, {101, 100000}, {101, 100000}},
       "0.100000001490",
       "0.600000023842"},
  };
  pthread_mutex_init(&mutex, nullptr);
  for (const Case &c : cases) {
    std::vector<int> order = {0, 1, 2};
    do {
      SCOPED_TRACE(std::string(c.why) + ", fold order " + std::to_string(order[0]) +
                   std::to_string(order[1]) + std::to_string(order[2]));
      latest_end = {0, 0};
      maior_tempo = 0.0F;
      for (const int i : order) {
        fold_end(c.ends[static_cast<std::size_t>(i)]);
      }
      EXPECT_EQ(printed(maior_tempo), c.latest);
      EXPECT_EQ(printed(time_between(c.creation, latest_end)), c.difference);
    } while (std::next_permutation(order.begin(), order.end()));
  }
  pthread_mutex_destroy(&mutex);
}

TEST(Report, EqualEndLeavesTheLatestReadingInPlace) {
  pthread_mutex_init(&mutex, nullptr);
  latest_end = {0, 0};
  maior_tempo = 0.0F;
  fold_end({5, 250000});
  maior_tempo = 42.0F; // marks the fold; an equal reading must not replace it
  fold_end({5, 250000});
  EXPECT_EQ(maior_tempo, 42.0F);
  fold_end({5, 250001});
  EXPECT_EQ(printed(maior_tempo), "0.250001013279");
  pthread_mutex_destroy(&mutex);
}

constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();

// A stalled partner lets a worker fail millions of times a second; the
// count must stop at the largest value rather than overflow, and the report's
// maximum must then show that value.
TEST(FailureCount, StopsAtTheLargestValueAndIsFoldedIntoTheMaximum) {
  struct Case {
    std::int32_t before;
    std::int32_t after;
  };
  const Case cases[] = {{0, 1}, {41, 42}, {MAX - 1, MAX}, {MAX, MAX}};
  for (const Case &c : cases) {
    std::int32_t failures = c.before;
    count_failure(failures);
    EXPECT_EQ(failures, c.after) << "from " << c.before;
  }

  pthread_mutex_init(&mutex, nullptr);
  std::int32_t maximum = 0;
  fold_failures(MAX, maximum);
  EXPECT_EQ(maximum, MAX);
  fold_failures(7, maximum); // smaller: unchanged
  EXPECT_EQ(maximum, MAX);
  pthread_mutex_destroy(&mutex);
}

// With more than one pair, each role's end reading has several writers: each
// must store it under mutex. Two pairs' workers reach their end steps at once
// (above), so that a store made outside the lock (or the clock read straight
// into tempo_produtor) overlaps another and ThreadSanitizer reports the race; in
// every build each record must hold one of the readings and the latest must win.
TEST(EndReadings, EveryRecordHoldsOneWorkersReadingWhenSeveralEndAtOnce) {
  constexpr int pairs = 2;
  EndsAtOnce ends{pthread_self(), std::barrier<>(2 * pairs), {}, {}};
  for (int k = 0; k < 2 * pairs; ++k) {
    ends.readings.push_back({200, 100000 * (k + 1)});
  }
  ring_init();
  pthread_mutex_init(&mutex, nullptr);
  latest_end = {0, 0};
  maior_tempo = 0.0F;
  ends_at_once.store(&ends);
  std::vector<pthread_t> workers;
  for (int i = 0; i < pairs; ++i) {
    for (void *(*entry)(void *) : {produce, consume}) {
      pthread_t worker;
      ASSERT_EQ(pthread_create(&worker, nullptr, entry, worker_arg(i + 1)), 0);
      workers.push_back(worker);
    }
  }
  for (const pthread_t worker : workers) {
    pthread_join(worker, nullptr);
  }
  ends_at_once.store(nullptr);
  pthread_mutex_destroy(&mutex);

  const auto is_reading = [&](const timeval &t) {
    return std::any_of(ends.readings.begin(), ends.readings.end(), [&](const timeval &r) {
      return r.tv_sec == t.tv_sec && r.tv_usec == t.tv_usec;
    });
  };
  EXPECT_TRUE(is_reading(tempo_produtor)) << tempo_produtor.tv_usec;
  EXPECT_TRUE(is_reading(tempo_consumidor)) << tempo_consumidor.tv_usec;
  EXPECT_NE(tempo_produtor.tv_usec, tempo_consumidor.tv_usec);
  EXPECT_EQ(latest_end.tv_usec, 100000 * 2 * pairs);
  EXPECT_EQ(printed(maior_tempo), "0.400000005960");
}

} // namespace
