// The project's ring in the ping-pong: two instances of ring/ring.cpp with
// spinpair's slot count, one each way, used with no lock (as spinpair) and with
// one default mutex per call, one mutex per ring (as mutexbench guards its ring).
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "contestants.h"
#include "load.h"
#include "pingpong.h"

namespace pingpong {
namespace out {
#include "ring.cpp"
} // namespace out

// ring.h is in once already: the second instance takes the first one's size.
namespace back {
inline constexpr std::int32_t BUFFER_SLOTS = out::BUFFER_SLOTS;
#include "ring.cpp"
} // namespace back

void reset() {
  out::ring_init();
  back::ring_init();
}

struct Out {
  static bool add(std::int32_t v) { return out::myadd(v) != 0; }
  static std::int32_t remove() { return out::myremove(); }
};
struct Back {
  static bool add(std::int32_t v) { return back::myadd(v) != 0; }
  static std::int32_t remove() { return back::myremove(); }
};

// Each mutex on a line of its own, as in mutexbench: on neither ring's position
// line, so that locking one direction's does not write the line the other
// direction spins on (bench/sweep.py checks it).
alignas(64) pthread_mutex_t out_mutex = PTHREAD_MUTEX_INITIALIZER;
alignas(64) pthread_mutex_t back_mutex = PTHREAD_MUTEX_INITIALIZER;

template <class Side, pthread_mutex_t &mutex> struct Guarded {
  static bool add(std::int32_t v) {
    pthread_mutex_lock(&mutex);
    const bool added = Side::add(v);
    pthread_mutex_unlock(&mutex);
    return added;
  }
  static std::int32_t remove() {
    pthread_mutex_lock(&mutex);
    const std::int32_t value = Side::remove();
    pthread_mutex_unlock(&mutex);
    return value;
  }
};

using Lockfree = PingPong<Out, Back>;
using Locked = PingPong<Guarded<Out, out_mutex>, Guarded<Back, back_mutex>>;

// The load suite's blocking ring: the out ring under its mutex, a side that finds
// it full or empty waiting on a condition variable for the other side's signal,
// which follows every add and every remove.
alignas(64) pthread_cond_t room = PTHREAD_COND_INITIALIZER;
alignas(64) pthread_cond_t filled = PTHREAD_COND_INITIALIZER;

struct Blocking {
  static bool add(std::int32_t v) {
    pthread_mutex_lock(&out_mutex);
    while (!Out::add(v)) {
      pthread_cond_wait(&room, &out_mutex);
    }
    pthread_cond_signal(&filled);
    pthread_mutex_unlock(&out_mutex);
    return true;
  }
  static std::int32_t remove() {
    pthread_mutex_lock(&out_mutex);
    std::int32_t v;
    while ((v = Out::remove()) == 0) {
      pthread_cond_wait(&filled, &out_mutex);
    }
    pthread_cond_signal(&room);
    pthread_mutex_unlock(&out_mutex);
    return v;
  }
};
} // namespace pingpong

std::vector<PingPongContestant> ring_pingpong_contestants() {
  using namespace pingpong;
  return {{"latency: ring (no lock)", "ring", reset, Lockfree::ping, Lockfree::pong},
          {"latency: ring, one mutex per call", "mutex", reset, Locked::ping, Locked::pong}};
}

// The load suite's rings: the ping-pong's out ring alone, retried at once (as
// spinpair), yielding after each failed call, with one default mutex per call
// (as mutexbench), and with that mutex waiting when full or empty.
std::vector<bench::LoadContestant> ring_load_contestants() {
  using namespace pingpong;
  using bench::Wait;
  using G = Guarded<Out, out_mutex>;
  return {{"load: ring (no lock)", "ring", reset, Out::add, Out::remove, Wait::spin},
          {"load: ring, yielding after each failed call", "yield", reset, Out::add, Out::remove,
           Wait::yield},
          {"load: ring, one mutex per call", "mutex", reset, G::add, G::remove, Wait::spin},
          {"load: ring, one mutex per call, waiting when full or empty", "blocking", reset,
           Blocking::add, Blocking::remove, Wait::sleep}};
}
