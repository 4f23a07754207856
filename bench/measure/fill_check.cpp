// The second fill (--fill-check): for every contestant of a suite, its fill test
// as a bench process's start-up runs it, then a second fill of the queue the
// hand-offs use, from a thread of its own prepared as their producer and their
// consumer are, counting what
// went in and what came out. Nothing is timed after it, since a second fill may
// leave a queue unfit for a hand-off.
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "result_file.h"
#include "suites.h"

namespace bench {

int fill_check(const Options &options, const Suite &suite) {
  nlohmann::json contestants = nlohmann::json::array();
  if (suite.contestants == nullptr) {
    std::fprintf(stderr, "the %s suite has no fill check\n", suite.name);
    return 2;
  }
  for (const Contestant &c : suite.contestants(suite)) {
    const std::int64_t capacity = c.capacity != nullptr ? c.capacity() : -1;
    nlohmann::json second = nullptr;
    if (c.second_fill != nullptr) {
      Fill f{0, 0};
      std::thread([&c, &f] {
        if (c.set_count != nullptr) {
          c.set_count(ITEMS_PER_WORKER, true);
          c.set_count(ITEMS_PER_WORKER, false);
        }
        f = c.second_fill();
      }).join();
      second = {f.added, f.removed};
    }
    contestants.push_back({{"id", c.id},
                           {"name", c.name},
                           {"kind", c.kind},
                           {"slots", c.slots},
                           {"capacity", capacity},
                           {"second_fill", second}});
  }
  write_json(options.json, {{"suite", suite.name}, {"contestants", contestants}});
  return 0;
}

} // namespace bench
