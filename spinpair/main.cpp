// spinpair: one consumer and one producer hand 100000 values through the ring with
// no lock at all. This is safe only because there is exactly one adder and one
// remover (see ring.h); a second pair would need a lock.
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "loops.h"
#include "program.h"
#include "ring.h"

#ifndef RING_NUM_PAIRS
#define RING_NUM_PAIRS 1
#endif
inline constexpr int NUM_PAIRS = RING_NUM_PAIRS;
static_assert(NUM_PAIRS == 1,
              "spinpair needs NUM_PAIRS = 1: its ring is lock-free for exactly one adder and one "
              "remover, and a second producer or consumer would need a lock");

pthread_t consumers[NUM_PAIRS];
pthread_t producers[NUM_PAIRS];

static void *produce(void *arg) {
  const int n = worker_number(arg);
  std::printf("Produtor #%d iniciou...\n", n);
  const std::int32_t sum = produce_all();
  std::printf("Soma produzida pelo Produtor #%d : %d\n", n, sum);
  pthread_exit(nullptr);
}

static void *consume(void *arg) {
  const int n = worker_number(arg);
  std::printf("Consumidor #%d iniciou...\n", n);
  const std::int32_t sum = consume_all();
  std::printf("Total consumido pelo Consumidor #%d : %d\n", n, sum);
  pthread_exit(nullptr);
}

// Runs in the thread that ends the process, after the last worker: output that
// could not be written must not end the run as a success.
static void check_output_at_exit() {
  if (!output_written()) {
    _exit(1);
  }
}

int main() {
  ring_init();

  for (int i = 0; i < NUM_PAIRS; ++i) {
    if (pthread_create(&consumers[i], nullptr, consume, worker_arg(i + 1)) != 0) {
      exit_creation_failed("ERRO: impossivel criar um thread consumidor\n");
    }
    if (pthread_create(&producers[i], nullptr, produce, worker_arg(i + 1)) != 0) {
      exit_creation_failed("ERRO: impossivel criar um thread rodutor\n");
    }
  }

  // Registered once both workers exist, so that a creation failure's exit keeps
  // its own status; the process cannot end before main's thread does below.
  std::atexit(check_output_at_exit);
  std::printf("Terminando o thread main()\n");
  // Ends main's thread only; the process exits when the workers end, with status
  // 0, or 1 when the output could not be written.
  pthread_exit(nullptr);
}
