// The contestant's three calls for a spinpair build of the ring, included inside
// the namespace that holds that build, after the ring and spinpair's loops.h.
// No include guard, on purpose: one copy per namespace.

inline void reset() {
  start = buffer;
  wp = start;
  rp = start;
}

inline void produce() { produce_all(); }

inline std::int64_t consume(std::int64_t *) { return consume_all(); }
