// The project's ring exactly as spinpair builds and uses it: the same source with
// spinpair's ring_config.h (50000 slots), no lock, and spinpair's own loops
// (spinpair/loops.h). The ring sits in a namespace of its own so that
// mutexbench's build can sit beside it.
#include <atomic>
#include <cstdint>

#include "contestants.h"

namespace spin {
#include "ring.cpp"
// clang-format off
#include "loops.h"
inline void forget() {}
#include "spinpair_contestant.h"
// clang-format on
} // namespace spin

std::vector<Contestant> ring_spinpair_contestants() {
  return {{"ring as spinpair (no lock)", spin::reset, spin::produce, spin::consume, false}};
}
