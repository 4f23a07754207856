// spinpair's twin on the reference queue: the same threads in the same order, the
// same lines, the same values of room (spinpair's ring's 49999), but boost's single-producer,
// single-consumer queue in place of the ring. Timed as a whole process beside
// spinpair by bench/sweep.py.
#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "capacities.h"
#include "items.h"
#include "program.h"

#if __has_include(<boost/lockfree/spsc_queue.hpp>)
#include <boost/lockfree/spsc_queue.hpp>

namespace {

alignas(64)
    boost::lockfree::spsc_queue<std::int32_t, boost::lockfree::capacity<SPINPAIR_SLOTS - 1>> queue;

pthread_t consumers[1];
pthread_t producers[1];

void *produce(void *arg) {
  const int n = worker_number(arg);
  std::printf("Produtor #%d iniciou...\n", n);
  std::int32_t sum = 0;
  for (std::int32_t done = 0; done < ITEMS_PER_WORKER;) {
    if (queue.push(ITEM_VALUE)) {
      ++done;
      sum += ITEM_VALUE;
    }
  }
  std::printf("Soma produzida pelo Produtor #%d : %d\n", n, sum);
  pthread_exit(nullptr);
}

void *consume(void *arg) {
  const int n = worker_number(arg);
  std::printf("Consumidor #%d iniciou...\n", n);
  std::int32_t sum = 0;
  for (std::int32_t done = 0; done < ITEMS_PER_WORKER;) {
    std::int32_t value = 0;
    if (queue.pop(value)) {
      ++done;
      sum += value;
    }
  }
  std::printf("Total consumido pelo Consumidor #%d : %d\n", n, sum);
  pthread_exit(nullptr);
}

} // namespace

int main() {
  if (pthread_create(&consumers[0], nullptr, consume, worker_arg(1)) != 0) {
    exit_creation_failed("ERRO: impossivel criar um thread consumidor\n");
  }
  if (pthread_create(&producers[0], nullptr, produce, worker_arg(1)) != 0) {
    exit_creation_failed("ERRO: impossivel criar um thread rodutor\n");
  }
  std::printf("Terminando o thread main()\n");
  pthread_exit(nullptr);
}
#else
int main() {
  std::fputs("spinpair_twin: built without boost's lock-free queue\n", stderr);
  return 2;
}
#endif
