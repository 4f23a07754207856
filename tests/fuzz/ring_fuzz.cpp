// Drives the ring, from fresh, with an arbitrary sequence of adds and removes and
// checks every call against a plain queue of capacity BUFFER_SLOTS - 1: the result,
// the value removed, both positions inside the array and the count they imply.
// Each input byte is one call: an odd byte adds itself (as a signed value, so
// never 0), an even byte removes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "ring.h"

namespace {

constexpr std::size_t CAPACITY = BUFFER_SLOTS - 1;

void require(bool ok) {
  if (!ok) {
    std::abort();
  }
}

bool inside(const std::int32_t *p) { return p >= buffer && p < buffer + BUFFER_SLOTS; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ring_init();
  std::deque<std::int32_t> model;

  for (std::size_t i = 0; i < size; ++i) {
    if ((data[i] & 1U) != 0) {
      const auto value = static_cast<std::int32_t>(static_cast<std::int8_t>(data[i]));
      const bool fits = model.size() < CAPACITY;
      require(myadd(value) == (fits ? 1 : 0));
      if (fits) {
        model.push_back(value);
      }
    } else {
      const std::int32_t expected = model.empty() ? 0 : model.front();
      require(myremove() == expected);
      if (!model.empty()) {
        model.pop_front();
      }
    }
    std::int32_t *const w = wp.load();
    std::int32_t *const r = rp.load();
    require(inside(w) && inside(r));
    require(static_cast<std::size_t>((w - r + BUFFER_SLOTS) % BUFFER_SLOTS) == model.size());
  }
  return 0;
}
