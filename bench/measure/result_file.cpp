/*
 * Turns measured counts and times into JSON values and writes the finished document to its path.
 * The small builders return an array for one side or one pair, while record_hand_off appends to a
 * round that the caller owns. A figure that was not measured still takes its place, as null or -1,
 * so positions in the arrays keep their meaning.
 */
#include "result_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace bench {

// Halves go away from zero: 2.25 to one decimal becomes 22.5, then 23, then 2.3.
double rounded(double x, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

void write_json(const std::string &path, const nlohmann::json &document) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(2);
  }
  const std::string text = document.dump() + "\n";
  // Buffered bytes may reach the file only in fclose, so its result counts as much as fwrite's.
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

nlohmann::json sides(std::int64_t producer, std::int64_t consumer) { return {producer, consumer}; }

nlohmann::json side_count(const SideCount &c) { return {c.calls, c.loads, c.moved}; }

nlohmann::json futex_times(const FutexTimes &t) {
  return {t.at_once, t.at_once_ns, t.slept, t.slept_ns, t.wakes, t.wake_ns};
}

nlohmann::json contestant_record(const Contestant &c) {
  return {{"id", c.id},
          {"name", c.name},
          {"kind", c.kind},
          {"slots", c.slots},
          {"counts_failures", c.counts_failures},
          {"capacity", c.capacity != nullptr ? c.capacity() : -1},
          {"calls", c.calls},
          {"waits", {c.adder_waits, c.remover_waits}},
          {"allocates", c.allocates != nullptr ? c.allocates : ""},
          {"counted", c.counts != nullptr}};
}

void record_hand_off(nlohmann::json &round, double ns_per_item, const SideFields *fields) {
  static const SideFields NOT_MEASURED = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
                                          {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  const SideFields &x = fields != nullptr ? *fields : NOT_MEASURED;
  // push_back on a missing key makes the array. Each call adds one entry to every field, so the
  // entries of one call share an index.
  round["ns"].push_back(fields != nullptr ? nlohmann::json(rounded(ns_per_item, 3)) : nullptr);
  const std::pair<const char *, const std::int64_t *> named[] = {
      {"failures", x.failures},       {"futex", x.futex},
      {"futex_waits", x.futex_waits}, {"futex_wakes", x.futex_wakes},
      {"yields", x.yields},           {"sleeps", x.sleeps},
      {"cpu_ns", x.cpu_ns},           {"allocations", x.allocations}};
  for (const auto &[field, side] : named) {
    round[field].push_back(sides(side[0], side[1]));
  }
}

} // namespace bench
