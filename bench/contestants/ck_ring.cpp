// Concurrency Kit's SPSC ring with typed 4-byte entries (CK_RING_PROTOTYPE):
// ck_ring_enqueue_spsc_entry and ck_ring_dequeue_spsc_entry retried at once. Its
// header is C that C++ does not take, so its loops are C of their own, in
// ck_ring_loops.c beside this file (the build compiles a contestant's C files with
// it); a size is a power of two, with room for one value fewer: 65536 slots in the
// hand-off, and the capacity curve's powers of two.
// package: libck-dev
#include "peer.h"

#if __has_include(<ck_ring.h>)
#include "ck_ring_loops.h"

namespace {

template <unsigned Slots> struct CkRing {
  static_assert((Slots & (Slots - 1)) == 0, "ck_ring's size is a power of two");
  static inline bench_ck *const q = bench_ck_new(Slots);
  static void reset() {}
  static std::int64_t produce() { return bench_ck_produce(q, ITEMS_PER_WORKER, ITEM_VALUE); }
  static std::int64_t consume(std::int64_t *failures) {
    return bench_ck_consume(q, ITEMS_PER_WORKER, failures);
  }
  static std::int64_t capacity() { return bench_ck_fill(q); }
  static Fill second_fill() {
    Fill f{0, 0};
    while (bench_ck_add(q, ITEM_VALUE)) {
      ++f.added;
    }
    for (std::int32_t value = 0; bench_ck_remove(q, &value);) {
      ++f.removed;
    }
    return f;
  }
  static Contestant contestant(const char *name, const char *id) {
    Contestant c{name, reset, produce, consume};
    c.capacity = capacity;
    c.second_fill = second_fill;
    c.id = id;
    c.calls = "ck_ring_enqueue_spsc_entry and ck_ring_dequeue_spsc_entry (CK_RING_PROTOTYPE, "
              "4-byte entries), retried at once";
    return c;
  }
};

template <std::size_t... I> void add_capacities(std::index_sequence<I...>) {
  auto at = [](auto slots) {
    constexpr std::int32_t n = decltype(slots)::value;
    if constexpr ((n & (n - 1)) == 0) {
      Contestant c = CkRing<static_cast<unsigned>(n)>::contestant(
          bench::peers::kept("capacity " + std::to_string(n) + ": ck_ring, 4-byte entries"),
          bench::peers::kept("capacity_" + std::to_string(n) + "_ck_entry4"));
      c.suite = "capacity";
      c.kind = "ck_entry4";
      c.slots = n;
      bench::peers::registry().capacity.push_back(c);
    }
  };
  (at(std::integral_constant<std::int32_t, CURVE_CAPACITIES[I]>{}), ...);
}

// The load suite's: the hand-off's ring of 65536 slots, a value at a time.
bool load_add(std::int32_t v) { return bench_ck_add(CkRing<65536>::q, v) != 0; }
std::int32_t load_remove() {
  std::int32_t v = 0;
  return bench_ck_remove(CkRing<65536>::q, &v) != 0 ? v : 0;
}

bool add() {
  bench::peers::registry().handoff.push_back(
      CkRing<65536>::contestant("ck_ring (SPSC, 65536 slots, 4-byte entries)", "ck_ring_entry4"));
  add_capacities(std::make_index_sequence<std::size(CURVE_CAPACITIES)>{});
  bench::peers::registry().load.push_back({"load: ck_ring, 65536 slots, 4-byte entries",
                                           "ck_entry4", CkRing<65536>::reset, load_add, load_remove,
                                           bench::Wait::spin});
  return true;
}

const bool registered = add();

} // namespace
#endif
