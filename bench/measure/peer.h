// How a queue joins the benchmark: a file of its own in bench/contestants/ (the
// build compiles every .cpp there, and every one in the folder
// BENCH_EXTRA_CONTESTANTS names) that gives its adapter, a template on the values
// the queue must hold, and registers it:
//
//   template <std::size_t Room> struct MyQueue {
//     static constexpr const char *CALLS = "try_push and try_pop, retried at once";
//     my::queue<std::int32_t> q{Room};
//     bool try_push(std::int32_t v) { return q.try_push(v); }
//     bool try_pop(std::int32_t &v) { return q.try_pop(v); }
//   };
//   const bool registered = bench::peers::spsc<MyQueue>({"my_queue", "my::queue"});
//
// try_push and try_pop are the calls each side makes, retried at once while they
// fail; a queue whose calls wait instead always returns true from them and gives
// its non-blocking calls as try_add and try_remove (the fill test uses those, and
// a waiting side must fail no attempt). Optional members: a static fill_test()
// (the fill test on a twin, where a fill would change the queue for the
// hand-offs) and prepare(bool producer), run on each thread of the threads suite
// before the clock starts (a token of its role, say); the pair suites' threads run
// none, so a queue that has one joins the threads suite only; and, for a copy that
// samples itself, forget() (run before each hand-off) and remover_behind() (read
// after it). A line "// package: NAME"
// in the file names the Debian package bench/run installs for it.
//
// spsc registers the queue in every suite of one producer and one consumer: the
// hand-off (at the room of spinpair's ring), the capacity curve (at each size's
// room) and the ping-pong; mpmc in the threads suite (at the room of
// mutexbench's ring) and in those too. Info.suites narrows that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "capacities.h"
#include "contestants.h"
#include "load.h"
#include "peer_loops.h"
#include "pingpong.h"

namespace bench::peers {

// The suites a queue can join, each a bit, a list of registry() and a row of
// add_to_suites' table.
enum Suites : unsigned {
  HANDOFF = 1,
  CAPACITY = 2,
  LATENCY = 4,
  THREADS = 8,
  LOAD = 16,
  PAIRS = HANDOFF | CAPACITY | LATENCY | LOAD, // one producer and one consumer
};

struct Info {
  const char *id;    // the hand-off's key in the result files; never reworded
  const char *title; // for people
  // The curves' and the ping-pong's key and title (id and title where null).
  const char *kind = nullptr;
  const char *curve_title = nullptr;
  unsigned suites = 0; // 0: every suite the queue's kind fits
  // Where the hand-off has identical instances (spsc<Q, N>: the reference has
  // three), each one's title; their ids are id suffixed _1, _2, ...
  const char *const *titles = nullptr;
  // The threads suite's key and title (id and title where null).
  const char *threads_id = nullptr;
  const char *threads_title = nullptr;
  // Why the queue's own calls may allocate in the timed window; null: never.
  const char *allocates = nullptr;
};

// Every registered contestant, by suite, in the order registered; each suite's
// contestants function reads its list.
struct Registry {
  std::vector<Contestant> handoff;
  std::vector<Contestant> capacity;
  std::vector<PingPongContestant> latency;
  std::vector<Contestant> threads;
  std::vector<LoadContestant> load;
};
Registry &registry();

// A string kept for the process's life (a deque keeps each where it is).
inline const char *kept(std::string s) {
  static std::deque<std::string> all;
  all.push_back(std::move(s));
  return all.back().c_str();
}

// One static instance of a queue, on a line of its own; Tag tells identical
// instances apart.
template <class Queue, int Tag> struct Instance { alignas(64) static inline Queue queue; };

template <class Queue, Queue &queue, std::int32_t (*Count)() = items_per_worker>
Contestant contestant(const char *title, const char *id) {
  using L = PeerLoops<Queue, queue, Count>;
  Contestant c{title, L::reset, L::produce, L::consume};
  c.capacity = L::capacity;
  c.second_fill = L::second_fill;
  c.adder_waits = L::adder_waits;
  c.remover_waits = L::remover_waits;
  c.id = id;
  c.calls = Queue::CALLS;
  if constexpr (requires { queue.remover_behind(); }) {
    c.remover_behind = [] { return queue.remover_behind(); };
  }
  return c;
}

// The ping-pong's two queues' sides.
template <class Queue, Queue &queue> struct Side {
  static bool add(std::int32_t v) { return queue.try_push(v); }
  static std::int32_t remove() {
    std::int32_t v = 0;
    return queue.try_pop(v) ? v : 0;
  }
};

inline void no_reset() {}

// The values spinpair's ring and mutexbench's ring hold.
inline constexpr std::size_t SPINPAIR_ROOM = SPINPAIR_SLOTS - 1;
inline constexpr std::size_t MUTEXBENCH_ROOM = MUTEXBENCH_SLOTS - 1;

// The curves' and the ping-pong's key and title.
inline const char *curve_kind(const Info &info) {
  return info.kind != nullptr ? info.kind : info.id;
}
inline const char *curve_title(const Info &info) {
  return info.curve_title != nullptr ? info.curve_title : info.title;
}

template <template <std::size_t> class Q, std::size_t... I>
void add_instances(const Info &info, std::index_sequence<I...> /*instances*/) {
  auto add = [&info](Contestant c) {
    c.allocates = info.allocates;
    registry().handoff.push_back(c);
  };
  if constexpr (sizeof...(I) == 1) {
    add(contestant<Q<SPINPAIR_ROOM>, Instance<Q<SPINPAIR_ROOM>, 0>::queue>(info.title, info.id));
  } else {
    (add(contestant<Q<SPINPAIR_ROOM>, Instance<Q<SPINPAIR_ROOM>, static_cast<int>(I)>::queue>(
         info.titles[I], kept(std::string(info.id) + "_" + std::to_string(I + 1)))),
     ...);
  }
}

// The queue at one size of the capacity curve: room for Slots - 1 values, as a
// ring of Slots slots holds.
template <template <std::size_t> class Q, std::int32_t Slots> void add_at_slots(const Info &info) {
  using Queue = Q<static_cast<std::size_t>(Slots - 1)>;
  const char *kind = curve_kind(info);
  Contestant c = contestant<Queue, Instance<Queue, 0>::queue>(
      kept("capacity " + std::to_string(Slots) + ": " + curve_title(info)),
      kept("capacity_" + std::to_string(Slots) + "_" + kind));
  c.suite = "capacity";
  c.kind = kind;
  c.slots = Slots;
  c.allocates = info.allocates;
  registry().capacity.push_back(c);
}

template <template <std::size_t> class Q, std::size_t Instances>
void add_handoff(const Info &info) {
  add_instances<Q>(info, std::make_index_sequence<Instances>{});
}

template <template <std::size_t> class Q, std::size_t... I>
void add_at_capacities(const Info &info, std::index_sequence<I...> /*sizes*/) {
  (add_at_slots<Q, CURVE_CAPACITIES[I]>(info), ...);
}

template <template <std::size_t> class Q> void add_capacities(const Info &info) {
  add_at_capacities<Q>(info, std::make_index_sequence<std::size(CURVE_CAPACITIES)>{});
}

template <template <std::size_t> class Q> void add_latency(const Info &info) {
  using Queue = Q<SPINPAIR_ROOM>;
  using P = PingPong<Side<Queue, Instance<Queue, 1000>::queue>,
                     Side<Queue, Instance<Queue, 1001>::queue>>;
  registry().latency.push_back({kept(std::string("latency: ") + curve_title(info)),
                                curve_kind(info), no_reset, P::ping, P::pong});
}

// The load suite's queue: one instance, its calls a value at a time; a side whose
// calls wait sleeps until a value's due time too, the others spin.
template <template <std::size_t> class Q> void add_load(const Info &info) {
  using Queue = Q<SPINPAIR_ROOM>;
  using S = Side<Queue, Instance<Queue, 2000>::queue>;
  using L = PeerLoops<Queue, Instance<Queue, 2000>::queue>;
  const Wait wait = L::adder_waits || L::remover_waits ? Wait::sleep : Wait::spin;
  registry().load.push_back({kept(std::string("load: ") + curve_title(info)), curve_kind(info),
                             L::reset, S::add, S::remove, wait});
}

// The threads suite's side: how many values this thread moves, and what it owns.
inline thread_local std::int32_t thread_items = ITEMS_PER_WORKER;
inline std::int32_t thread_count() { return thread_items; }

template <class Queue, Queue &queue> void prepare_thread(std::int32_t n, bool producer) {
  thread_items = n;
  if constexpr (requires { queue.prepare(producer); }) {
    queue.prepare(producer);
  }
}

template <template <std::size_t> class Q> void add_threads(const Info &info) {
  using Queue = Q<MUTEXBENCH_ROOM>;
  const char *id = info.threads_id != nullptr ? info.threads_id : info.id;
  const char *title = info.threads_title != nullptr ? info.threads_title : info.title;
  Contestant c = contestant<Queue, Instance<Queue, 0>::queue, thread_count>(
      kept(std::string("threads: ") + title), id);
  c.suite = "threads";
  c.kind = id;
  c.set_count = prepare_thread<Queue, Instance<Queue, 0>::queue>;
  c.allocates = info.allocates;
  registry().threads.push_back(c);
}

template <template <std::size_t> class Q, std::size_t Instances>
void add_to_suites(const Info &info, unsigned fits) {
  // The pair suites' threads run no prepare: a queue that needs one is the
  // threads suite's alone.
  if constexpr (requires(Q<MUTEXBENCH_ROOM> & q) { q.prepare(true); }) {
    fits &= THREADS;
  }
  const unsigned suites = info.suites != 0 ? info.suites & fits : fits;
  // Which suite takes the queue, and how: one row per suite.
  const std::pair<Suites, void (*)(const Info &)> joins[] = {
      {HANDOFF, add_handoff<Q, Instances>},
      {CAPACITY, add_capacities<Q>},
      {LATENCY, add_latency<Q>},
      {THREADS, add_threads<Q>},
      {LOAD, add_load<Q>},
  };
  for (const auto &[suite, add] : joins) {
    if ((suites & suite) != 0) {
      add(info);
    }
  }
}

// A queue for one producer and one consumer (Instances identical ones in the
// hand-off).
template <template <std::size_t> class Q, std::size_t Instances = 1> bool spsc(const Info &info) {
  add_to_suites<Q, Instances>(info, PAIRS);
  return true;
}

// A queue for any number of producers and consumers: the threads suite too.
template <template <std::size_t> class Q> bool mpmc(const Info &info) {
  add_to_suites<Q, 1>(info, PAIRS | THREADS);
  return true;
}

} // namespace bench::peers
