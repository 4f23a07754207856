// The contestant's calls for a spinpair build of the ring, included inside the
// namespace that holds that build, after the ring, spinpair's loops.h and a
// forget() that clears whatever else the copy keeps between calls.
// No include guard, on purpose: one copy per namespace.

inline void reset() {
  ring_init();
  forget();
}

inline std::int64_t produce() {
  produce_all();
  return 0;
}

inline std::int64_t consume(std::int64_t *) { return consume_all(); }
