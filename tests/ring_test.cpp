// The ring alone, single-threaded, at whatever BUFFER_SLOTS this binary was built
// with: boundaries, wrap of both positions, and a random walk against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "ring.h"

namespace {

constexpr std::int32_t CAPACITY = BUFFER_SLOTS - 1;
constexpr bool TINY = BUFFER_SLOTS <= 8;

std::ptrdiff_t slot_of(std::int32_t *p) { return p - buffer; }

struct Snapshot {
  std::vector<std::int32_t> slots;
  std::int32_t *w;
  std::int32_t *r;
  bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot() {
  return {std::vector<std::int32_t>(buffer, buffer + BUFFER_SLOTS), wp.load(), rp.load()};
}

class Ring : public ::testing::Test {
protected:
  void SetUp() override {
    std::fill(buffer, buffer + BUFFER_SLOTS, 0);
    ring_init();
  }

  // Brings both positions to slot s through s adds and removes, as a run would.
  static void move_to(std::int32_t s) {
    for (std::int32_t i = 0; i < s; ++i) {
      ASSERT_EQ(myadd(-1), 1);
      ASSERT_EQ(myremove(), -1);
    }
  }

  // Adds the next values until the ring is full (or has taken more than it can
  // hold); returns how many went in.
  std::int32_t fill() {
    std::int32_t added = 0;
    while (added <= BUFFER_SLOTS && myadd(next_in) == 1) {
      ++next_in;
      ++added;
    }
    return added;
  }

  // Removes n values, each the oldest one still in the ring.
  void drain(std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(myremove(), next_out) << "removal " << i;
      ++next_out;
    }
  }

  std::int32_t next_in = 1; // distinct non-zero values, so order shows
  std::int32_t next_out = 1;
};

struct Offset {
  std::int32_t slot;
  std::string why;
};

// Where both positions stand before the ring is filled: every slot of a tiny ring,
// the telling ones of a large ring.
std::vector<Offset> offsets() {
  if (TINY) {
    std::vector<Offset> all;
    for (std::int32_t s = 0; s < BUFFER_SLOTS; ++s) {
      all.push_back({s, "every offset of a tiny ring"});
    }
    return all;
  }
  return {{0, "fresh: full with wp on the last slot and rp on the first"},
          {1, "full with wp on the first slot, right behind rp"},
          {BUFFER_SLOTS / 2, "both positions wrap halfway through the fill"},
          {BUFFER_SLOTS - 1, "both start on the last slot and wrap at the first add"}};
}

// How many values are removed from a full ring before it is refilled.
std::vector<std::int32_t> removal_counts() {
  if (TINY) {
    std::vector<std::int32_t> all;
    for (std::int32_t k = 1; k <= CAPACITY; ++k) {
      all.push_back(k);
    }
    return all;
  }
  return {1, 2, CAPACITY / 2, CAPACITY - 1, CAPACITY};
}

TEST_F(Ring, FreshRingIsEmptyAndHandsBackWhatWasAdded) {
  EXPECT_EQ(myremove(), 0);
  EXPECT_EQ(myadd(10), 1);
  EXPECT_EQ(myremove(), 10);
  EXPECT_EQ(myremove(), 0);
  EXPECT_EQ(wp.load(), rp.load());
}

// From each offset: exactly CAPACITY adds fit; after k removals exactly k more fit;
// values come out in order across every wrap; the emptied ring has wp == rp.
TEST_F(Ring, FillsToCapacityAndRefillsExactlyWhatWasRemovedFromEveryOffset) {
  for (const Offset &offset : offsets()) {
    for (const std::int32_t k : removal_counts()) {
      SCOPED_TRACE("offset " + std::to_string(offset.slot) + " (" + offset.why + "), k " +
                   std::to_string(k));
      SetUp();
      next_in = next_out = 1;
      move_to(offset.slot);

      ASSERT_EQ(fill(), CAPACITY);
      // Full: the slot after wp is rp. From offset 0 that is the wrapped case.
      EXPECT_EQ(slot_of(rp.load()), offset.slot);
      EXPECT_EQ(slot_of(wp.load()), (offset.slot + CAPACITY) % BUFFER_SLOTS);

      drain(k);
      ASSERT_EQ(fill(), k);
      drain(CAPACITY);
      EXPECT_EQ(myremove(), 0);
      EXPECT_EQ(wp.load(), rp.load());
    }
  }
}

TEST_F(Ring, FailedCallsChangeNothing) {
  for (const Offset &offset : offsets()) {
    SCOPED_TRACE("offset " + std::to_string(offset.slot) + " (" + offset.why + ")");
    SetUp();
    move_to(offset.slot);

    const Snapshot empty = snapshot();
    EXPECT_EQ(myremove(), 0);
    EXPECT_EQ(snapshot(), empty);

    fill();
    const Snapshot full = snapshot();
    EXPECT_EQ(myadd(77), 0);
    EXPECT_EQ(snapshot(), full);
  }
}

// Seeded random adds and removes, biased in turn towards filling and draining so
// that full, empty and many wraps are all reached, checked call by call against a
// plain queue of the same capacity.
TEST_F(Ring, RandomWalkMatchesModelQueue) {
  std::mt19937 rng(20261222);
  std::deque<std::int32_t> model;
  const std::int64_t phase = 3 * static_cast<std::int64_t>(BUFFER_SLOTS);
  const std::int64_t steps = std::max<std::int64_t>(12 * phase, 200000);
  std::int32_t value = 1;

  for (std::int64_t step = 0; step < steps; ++step) {
    const double p_add = (step / phase) % 2 == 0 ? 0.7 : 0.3;
    if (std::bernoulli_distribution(p_add)(rng)) {
      const bool fits = model.size() < static_cast<std::size_t>(CAPACITY);
      ASSERT_EQ(myadd(value), fits ? 1 : 0) << "step " << step;
      if (fits) {
        model.push_back(value);
      }
      value = value == INT32_MAX ? 1 : value + 1;
    } else {
      const std::int32_t expected = model.empty() ? 0 : model.front();
      ASSERT_EQ(myremove(), expected) << "step " << step;
      if (!model.empty()) {
        model.pop_front();
      }
    }
    const std::ptrdiff_t w = slot_of(wp.load());
    const std::ptrdiff_t r = slot_of(rp.load());
    ASSERT_TRUE(w >= 0 && w < BUFFER_SLOTS && r >= 0 && r < BUFFER_SLOTS) << "step " << step;
    ASSERT_EQ(static_cast<std::size_t>((w - r + BUFFER_SLOTS) % BUFFER_SLOTS), model.size());
  }
}

} // namespace
