// The peers: every queue registered by a file of bench/contestants/ (peer.h), by
// suite. A peer whose Debian package is missing registers nothing.
#include "peer.h"

namespace bench::peers {

Registry &registry() {
  static Registry all;
  return all;
}

} // namespace bench::peers

std::vector<Contestant> peer_contestants() { return bench::peers::registry().handoff; }
std::vector<Contestant> peer_capacity_contestants() { return bench::peers::registry().capacity; }
std::vector<PingPongContestant> peer_pingpong_contestants() {
  return bench::peers::registry().latency;
}
std::vector<Contestant> mpmc_peer_contestants() { return bench::peers::registry().threads; }
