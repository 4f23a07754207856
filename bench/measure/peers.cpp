// The peers: every queue registered by a file of bench/contestants/ (peer.h), by
// suite. A peer whose Debian package is missing registers nothing.
#include "peer.h"

namespace bench::peers {

Registry &registry() {
  static Registry all;
  return all;
}

} // namespace bench::peers
