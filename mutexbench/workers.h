// mutexbench's worker threads and the run statistics they feed. Every ring call
// (loops.h) and every update of the statistics is made under mutex, one per hold.
#pragma once

#include <pthread.h>
#include <sys/time.h>

#include <cstdint>

extern pthread_mutex_t mutex;
extern std::int32_t maior_errop; // largest failure count of any producer
extern std::int32_t maior_erroc; // largest failure count of any consumer
extern float maior_tempo;        // instant of tempo_ultimo
extern timeval tempo_ultimo;     // latest end reading of any worker or of main
extern timeval tempo_produtor;
extern timeval tempo_consumidor;

// Folds an end reading into tempo_ultimo and maior_tempo when it is strictly
// later than the latest so far. Takes mutex.
void registra_fim(const timeval &fim);

// Thread entries; the argument is the worker number, passed by value.
void *produce(void *arg);
void *consume(void *arg);

inline void *worker_arg(int n) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(n)); }
