// What both programs hand over: each producer adds ITEMS_PER_WORKER values of
// ITEM_VALUE and each consumer removes as many, so each side's sum is 1000000.
#pragma once

#include <cstdint>

inline constexpr std::int32_t ITEMS_PER_WORKER = 100000;
inline constexpr std::int32_t ITEM_VALUE = 10;
