// The project's ring exactly as mutexbench builds and uses it: the same source
// with mutexbench's ring_config.h (100001 slots) and mutexbench's loops, one mutex
// lock and unlock per attempt, counting the consumer's failed attempts.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "contestants.h"

namespace guarded {
#include "ring.cpp"

pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

void reset() {
  start = buffer;
  wp = start;
  rp = start;
}

void produce() {
  std::int32_t feitos = 0;
  std::int32_t soma = 0;
  std::int32_t erros = 0;
  while (feitos < ITEMS) {
    pthread_mutex_lock(&mutex);
    if (myadd(ITEM) != 0) {
      ++feitos;
      soma += ITEM;
    } else {
      ++erros;
    }
    pthread_mutex_unlock(&mutex);
  }
}

std::int64_t consume(std::int64_t *failures) {
  std::int32_t feitos = 0;
  std::int32_t soma = 0;
  std::int32_t erros = 0;
  while (feitos < ITEMS) {
    pthread_mutex_lock(&mutex);
    const std::int32_t valor = myremove();
    if (valor != 0) {
      ++feitos;
      soma += valor;
    } else {
      ++erros;
    }
    pthread_mutex_unlock(&mutex);
  }
  *failures += erros;
  return soma;
}
} // namespace guarded

std::vector<Contestant> ring_mutexbench_contestants() {
  return {{"ring as mutexbench (mutex per attempt)", guarded::reset, guarded::produce,
           guarded::consume}};
}
