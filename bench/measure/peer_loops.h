// The loops every peer shares: retry at once while full or empty (a blocking
// peer's calls wait instead and always succeed), on one static queue object;
// identical instances get loops of their own. Count() is how many values the
// calling thread moves: ITEMS_PER_WORKER, or in the threads suite the thread's
// share.
#pragma once

#include <cstdint>

#include "contestants.h"

constexpr std::int32_t items_per_worker() { return ITEMS_PER_WORKER; }

// The most values a fill test adds: a queue that still takes more is recorded as
// holding at least this many.
inline constexpr std::int64_t FILL_LIMIT = 10000000;

template <class Queue, Queue &queue, std::int32_t (*Count)() = items_per_worker> struct PeerLoops {
  // An empty queue before each hand-off; a sampling copy forgets its samples.
  static void reset() {
    if constexpr (requires { queue.forget(); }) {
      queue.forget();
    }
  }

  static std::int64_t produce() {
    std::int64_t full = 0;
    const std::int32_t count = Count();
    for (std::int32_t done = 0; done < count;) {
      if (queue.try_push(ITEM_VALUE)) {
        ++done;
      } else {
        ++full;
      }
    }
    return full;
  }

  // The fill test: from this thread, adds to the empty queue with its non-blocking
  // add until that fails, empties it again and returns how many values it held
  // (at most FILL_LIMIT, for a queue that grows). A peer whose calls wait gives its
  // non-blocking ones as try_add and try_remove; one whose state a fill would
  // change for the hand-offs tests a twin in its own fill_test.
  static std::int64_t capacity() {
    if constexpr (requires { Queue::fill_test(); }) {
      return Queue::fill_test();
    }
    std::int64_t held = 0;
    while (held < FILL_LIMIT && add_now(ITEM_VALUE)) {
      ++held;
    }
    std::int32_t value = 0;
    while (remove_now(value)) {
    }
    return held;
  }

  static Fill second_fill() {
    Fill f{0, 0};
    while (f.added < FILL_LIMIT && add_now(ITEM_VALUE)) {
      ++f.added;
    }
    for (std::int32_t value = 0; remove_now(value);) {
      ++f.removed;
    }
    return f;
  }

  // A peer whose add (remove) waits gives a try_add (try_remove) beside it.
  static constexpr bool adder_waits = requires(std::int32_t v) { queue.try_add(v); };
  static constexpr bool remover_waits = requires(std::int32_t & v) { queue.try_remove(v); };

  static bool add_now(std::int32_t v) {
    if constexpr (requires { queue.try_add(v); }) {
      return queue.try_add(v);
    } else {
      return queue.try_push(v);
    }
  }

  static bool remove_now(std::int32_t &v) {
    if constexpr (requires { queue.try_remove(v); }) {
      return queue.try_remove(v);
    } else {
      return queue.try_pop(v);
    }
  }

  static std::int64_t consume(std::int64_t *failures) {
    std::int64_t sum = 0;
    std::int64_t empty = 0;
    const std::int32_t count = Count();
    for (std::int32_t done = 0; done < count;) {
      std::int32_t value = 0;
      if (queue.try_pop(value)) {
        ++done;
        sum += value;
      } else {
        ++empty;
      }
    }
    *failures += empty;
    return sum;
  }
};

// A queue run through its push and pop, each of which waits inside the queue
// (spinning) for a slot or a value, so that no attempt fails: atomic_queue's fast
// path, in its single-producer form and its many-producer one alike. Its
// non-blocking calls serve the fill test.
template <class Queue> struct PushPop {
  static constexpr const char *CALLS = "push and pop (each spins inside the queue)";
  Queue q;
  bool try_add(std::int32_t v) { return q.try_push(v); }
  bool try_remove(std::int32_t &v) { return q.try_pop(v); }
  bool try_push(std::int32_t v) {
    q.push(v);
    return true;
  }
  bool try_pop(std::int32_t &v) {
    v = q.pop();
    return true;
  }
};
