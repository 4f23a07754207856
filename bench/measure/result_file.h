// How a result reaches its file: one JSON document, written whole, with its
// figures rounded and each side's counts as [producer, consumer].
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

#include "contestants.h"

namespace bench {

// A figure rounded to a number of decimals, so that result files stay small.
double rounded(double x, int decimals);

// The one way a result reaches its file; a file that cannot be written ends the run.
void write_json(const std::string &path, const nlohmann::json &document);

// Per side, [producer, consumer].
nlohmann::json sides(std::int64_t producer, std::int64_t consumer);

// A round's record of a hand-off cut off at the limit: no time ("ns" null) and
// every per-side field given not measured.
void record_cut(nlohmann::json &round, std::initializer_list<const char *> side_fields);

// An instrumented copy's counts of one side: [calls, loads, moved].
nlohmann::json side_count(const SideCount &c);

} // namespace bench
