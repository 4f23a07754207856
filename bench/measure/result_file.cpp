/*
 * Rounds figures, shapes per-side counts as small JSON arrays and writes a finished document to
 * its file, exiting with status 2 if opening, writing or closing it fails.
 */
#include "result_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bench {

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
  // fclose is checked too, since buffered bytes may reach the file only then and a full disk would
  // otherwise go unseen.
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

nlohmann::json sides(std::int64_t producer, std::int64_t consumer) { return {producer, consumer}; }

nlohmann::json side_count(const SideCount &c) { return {c.calls, c.loads, c.moved}; }

void record_cut(nlohmann::json &round, std::initializer_list<const char *> side_fields) {
  round["ns"].push_back(nullptr);
  for (const char *field : side_fields) {
    round[field].push_back(sides(-1, -1));
  }
}

} // namespace bench
