// Slot count of spinpair's ring: it holds 49999 values, fewer than the 100000 the
// producer adds, so the producer meets a full ring whenever it runs that far ahead.
#pragma once

#include <cstdint>

inline constexpr std::int32_t BUFFER_SLOTS = 50000;
