// Instants as mutexbench prints them, the choice of the latest end and the
// report's difference (also when a run crosses a second boundary), and the
// failure counts at their limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "instants.h"
#include "loops.h"
#include "workers.h"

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

} // namespace
