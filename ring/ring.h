// Exchange ring: a fixed circular FIFO of 32-bit integers with a non-blocking add
// and remove, shared by both programs. Each program supplies its own slot count
// (BUFFER_SLOTS) through the ring_config.h found on its include path; the ring
// holds BUFFER_SLOTS - 1 values, since one slot always stays free.
//
// Before any thread calls it, the ring must be initialised with ring_init().
//
// Calling rules. The ring takes no lock of its own:
//  - with only one concurrent adder (myadd) and one concurrent remover (myremove),
//    no extra locking is needed: each side stores only its own position, with
//    release, and loads the other's with acquire (see ring.cpp);
//  - any other use (two adders, two removers, or a thread that does both while
//    another also calls) must hold one lock around every call.
// Neither call blocks, waits or allocates; a caller that wants to go on trying
// calls again.
#pragma once

#include <atomic>
#include <cstdint>

#include "ring_config.h"

extern std::int32_t buffer[BUFFER_SLOTS];
extern std::int32_t *start;            // the first slot; set once, before any worker
extern std::atomic<std::int32_t *> wp; // next slot myadd fills; stored by myadd only
extern std::atomic<std::int32_t *> rp; // next slot myremove reads; stored by myremove only

// Sets start to the first slot, then wp and then rp to start: an empty ring. Call
// it before any thread that uses the ring exists.
void ring_init();

// Stores value and returns 1, or returns 0 when the ring is full (nothing
// changes). 0 means "empty" to myremove, so never add 0.
std::int32_t myadd(std::int32_t value);

// Returns the oldest stored value and frees its slot, or returns 0 when the ring
// is empty (nothing changes).
std::int32_t myremove();
