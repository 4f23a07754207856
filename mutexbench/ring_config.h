// Slot count of mutexbench's ring: room for all 100000 values one producer adds.
#pragma once

#include <cstdint>

inline constexpr std::int32_t BUFFER_SLOTS = 100001;
