// Exchange ring: a fixed circular FIFO of 32-bit integers with a non-blocking
// add and remove, shared by both programs. Each program supplies its own slot
// count through the ring_config.h found on its include path.
#pragma once

#include <atomic>
#include <cstdint>

#include "ring_config.h"

extern std::int32_t buffer[BUFFER_SLOTS];
extern std::int32_t *start;
extern std::atomic<std::int32_t *> wp;
extern std::atomic<std::int32_t *> rp;

// Stores value and returns 1, or returns 0 when the ring is full. Never add 0.
std::int32_t myadd(std::int32_t value);

// Returns the oldest stored value and frees its slot, or 0 when the ring is empty.
std::int32_t myremove();
