// The second fill (--fill-check) records what went in and what came out, each as
// the contestant's own calls counted it: a queue made to give back fewer values
// than it took, and one that takes more than its fill test found, are each
// written as they are, so that a test comparing them can tell.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "suites.h"

namespace {

int failures = 0;

void expect(bool ok, const std::string &what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
  }
}

void no_reset() {}
std::int64_t no_produce() { return 0; }
std::int64_t no_consume(std::int64_t *) { return 0; }

// Each case: what its fill test finds, and what its second fill puts in and
// takes out.
struct Case {
  const char *id;
  std::int64_t capacity;
  Fill second;
};
constexpr Case CASES[] = {
    {"loses two", 7, {7, 5}},
    {"takes one more than its fill test", 7, {8, 8}},
    {"as it should", 7, {7, 7}},
};

template <int I> std::int64_t capacity_of() { return CASES[I].capacity; }
template <int I> Fill second_fill_of() { return CASES[I].second; }

template <int I> Contestant fake() {
  Contestant c{CASES[I].id, no_reset, no_produce, no_consume};
  c.id = CASES[I].id;
  c.capacity = capacity_of<I>;
  c.second_fill = second_fill_of<I>;
  return c;
}

std::vector<Contestant> fakes(const bench::Suite &) { return {fake<0>(), fake<1>(), fake<2>()}; }

} // namespace

int main() {
  char path[] = "/tmp/fill_check_test.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    std::perror("mkstemp");
    return 2;
  }
  close(fd);
  bench::Options options;
  options.json = path;
  const bench::Suite suite{"fakes", 0, false, nullptr, 0, fakes};
  expect(bench::fill_check(options, suite) == 0, "the fill check runs");
  std::ifstream in(path);
  const nlohmann::json got = nlohmann::json::parse(in);
  unlink(path);
  const auto &written = got.at("contestants");
  expect(written.size() == std::size(CASES), "every contestant written");
  for (std::size_t i = 0; i < std::size(CASES) && i < written.size(); ++i) {
    const Case &c = CASES[i];
    const std::string what = c.id;
    expect(written[i].at("id") == c.id, what + ": its id");
    expect(written[i].at("capacity") == c.capacity, what + ": its fill test");
    expect(written[i].at("second_fill") == nlohmann::json{c.second.added, c.second.removed},
           what + ": what went in and what came out");
  }
  if (failures == 0) {
    std::puts("the second fill records what went in and what came out");
  }
  return failures == 0 ? 0 : 1;
}
