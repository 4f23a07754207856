// mutexbench's worker threads and the run statistics they feed. Every ring call
// (loops.h) and every update of the run statistics (maior_errop, maior_erroc,
// maior_tempo with latest_end) is made under mutex, one per hold. Each role's end
// reading (tempo_produtor, tempo_consumidor) has a writer per pair, so it is
// stored under mutex too, in the hold that folds it.
#pragma once

#include <pthread.h>
#include <sys/time.h>

#include <cstdint>

extern pthread_mutex_t mutex;
extern std::int32_t maior_errop; // largest failure count of any producer
extern std::int32_t maior_erroc; // largest failure count of any consumer
extern float maior_tempo;        // instant of latest_end
extern timeval latest_end;       // latest end reading of any worker or of main
extern timeval tempo_produtor;
extern timeval tempo_consumidor;

// Folds an end reading into latest_end and maior_tempo when it is strictly later
// than the latest so far, and stores it into *record when one is given. Takes
// mutex once.
void fold_end(const timeval &end, timeval *record = nullptr);

// Folds a worker's failure count into maximum when it is strictly greater. Takes
// mutex.
void fold_failures(std::int32_t failures, std::int32_t &maximum);

// Thread entries; the argument is the worker number, passed by value.
void *produce(void *arg);
void *consume(void *arg);
