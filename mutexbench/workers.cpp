/*
 * Each worker runs its exchange loop on a local failure counter, then merges that count and its
 * end reading into shared maxima, in separate holds of mutex. main folds its own reading the same
 * way. It must initialise mutex before creating workers, and joins them before reading the results
 * unlocked.
 */
#include "workers.h"

#include <cstdio>

#include "instants.h"
#include "loops.h"
#include "program.h"

pthread_mutex_t mutex;
std::int32_t maior_errop;
std::int32_t maior_erroc;
float maior_tempo;
timeval latest_end;
timeval tempo_produtor;
timeval tempo_consumidor;

void fold_end(const timeval &end, timeval *record) {
  pthread_mutex_lock(&mutex);
  if (record != nullptr) {
    *record = end;
  }
  // Whole readings are compared, not fractions: after an end at 10.9 s, one at 11.2 s wins and
  // maior_tempo drops from 0.9 to 0.2.
  if (later_than(end, latest_end)) {
    latest_end = end;
    maior_tempo = instant(end);
  }
  pthread_mutex_unlock(&mutex);
}

void fold_failures(std::int32_t failures, std::int32_t &maximum) {
  pthread_mutex_lock(&mutex);
  if (failures > maximum) {
    maximum = failures;
  }
  pthread_mutex_unlock(&mutex);
}

void *produce(void *arg) {
  const int n = worker_number(arg);
  std::printf("Produtor #%d iniciou...\n", n);

  std::int32_t failures = 0;
  const std::int32_t sum = produce_all(failures);
  std::printf("Soma produzida pelo Produtor #%d : %d\n", n, sum);
  std::printf("Soma NAO produzida pelo Produtor #%d : %d\n", n, failures);
  fold_failures(failures, maior_errop);

  timeval reading;
  // Taken before the print and the wait for mutex, so neither delays the recorded end.
  gettimeofday(&reading, nullptr);
  const float end = instant(reading);
  std::printf("Inst Tempo Fim Produtor = %.12f s\n\n", static_cast<double>(end));
  fold_end(reading, &tempo_produtor);
  pthread_exit(nullptr);
}

void *consume(void *arg) {
  const int n = worker_number(arg);
  std::printf("Consumidor #%d iniciou...\n", n);

  std::int32_t failures = 0;
  const std::int32_t sum = consume_all(failures);
  std::printf("Total consumido pelo Consumidor #%d : %d\n", n, sum);
  std::printf("Total NAO consumido pelo Consumidor #%d : %d\n", n, failures);
  fold_failures(failures, maior_erroc);

  timeval reading;
  gettimeofday(&reading, nullptr);
  const float end = instant(reading);
  std::printf("Inst Tempo Fim Consumidor =  %.12f s\n\n", static_cast<double>(end));
  // With several pairs, tempo_consumidor keeps the reading folded last, not necessarily the
  // latest.
  fold_end(reading, &tempo_consumidor);
  pthread_exit(nullptr);
}
