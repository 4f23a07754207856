// The probe of a machine, before and after a sweep (probe.cpp).
#pragma once

#include "options.h"

namespace bench {

// The median round trip of a few measurements between every pair of the
// options' CPUs, and, but with --probe-pairs, the time slice on the first of them
// and the unit costs, written to its result file.
int probe(const Options &o);

} // namespace bench
