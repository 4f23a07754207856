// mutexbench: one producer and one consumer (NUM_PAIRS pairs) hand 100000 values
// each through the ring, taking one mutex for every attempt; main times them and
// reports after a pause.
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

#include "instants.h"
#include "program.h"
#include "ring.h"
#include "workers.h"

// Producer/consumer pairs: 1, unless the build sets the CMake cache variable
// NUM_PAIRS (the installed program and the package keep 1).
#ifndef RING_NUM_PAIRS
#define RING_NUM_PAIRS 1
#endif
inline constexpr int NUM_PAIRS = RING_NUM_PAIRS;
static_assert(NUM_PAIRS >= 1, "NUM_PAIRS counts producer/consumer pairs");
inline constexpr unsigned REPORT_DELAY = 5; // seconds

pthread_t producers[NUM_PAIRS];
pthread_t consumers[NUM_PAIRS];
timeval tempo_criacao; // just before the first worker is created
timeval tempo_main;    // after every worker has been created

int main() {
  ring_init();
  pthread_mutex_init(&mutex, nullptr);

  gettimeofday(&tempo_criacao, nullptr);
  const float creation = instant(tempo_criacao);
  std::printf("\n\nInst Tempo Criacao da Threads: %.12f s\n\n", static_cast<double>(creation));

  for (int i = 0; i < NUM_PAIRS; ++i) {
    if (pthread_create(&producers[i], nullptr, produce, worker_arg(i + 1)) != 0) {
      exit_creation_failed("ERRO: impossivel criar um thread rodutor\n");
    }
    if (pthread_create(&consumers[i], nullptr, consume, worker_arg(i + 1)) != 0) {
      exit_creation_failed("ERRO: impossivel criar um thread consumidor\n");
    }
  }

  std::printf("Terminando o thread main()\n");
  gettimeofday(&tempo_main, nullptr);
  fold_end(tempo_main);
  std::printf("Inst Tempo Fim da Main: %.12f s\n\n", static_cast<double>(instant(tempo_main)));

  sleep(REPORT_DELAY);
  for (int i = 0; i < NUM_PAIRS; ++i) {
    pthread_join(producers[i], nullptr);
    pthread_join(consumers[i], nullptr);
  }

  // Only main is left: the statistics are read without the lock.
  const float difference = time_between(tempo_criacao, latest_end);
  std::printf("Inst tempo do Ultimo a terminar(em s) %.12f s\n", static_cast<double>(maior_tempo));
  std::printf("\n\n===== Tempos de duracao das Threads======\n");
  std::printf("Diferenca de tempo das threads (maior tempo - inicial): %.12f s\n",
              static_cast<double>(difference));
  std::printf("Maior Numero de Erros de Algum Produtor: %d \n", maior_errop);
  std::printf("Maior Numero de Erros de Algum Consumidor: %d \n", maior_erroc);

  pthread_mutex_destroy(&mutex);
  return output_written() ? 0 : 1;
}
