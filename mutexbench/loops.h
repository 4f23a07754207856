// mutexbench's exchange loops: one lock of mutex, one ring call and one unlock
// per attempt, no output, no allocation; a full or empty ring is a counted
// failure followed at once by another attempt. workers.cpp runs them in its
// threads; the hand-off benchmark runs the same code on its own build of the ring.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "ring.h"

inline constexpr std::int32_t ITEMS_PER_WORKER = 100000;
inline constexpr std::int32_t ITEM_VALUE = 10;

extern pthread_mutex_t mutex;

// Adds ITEMS_PER_WORKER values of ITEM_VALUE; returns their sum, and in erros the
// attempts that found the ring full.
inline std::int32_t produce_all(std::int32_t &erros) {
  std::int32_t feitos = 0;
  std::int32_t soma = 0;
  while (feitos < ITEMS_PER_WORKER) {
    pthread_mutex_lock(&mutex);
    if (myadd(ITEM_VALUE) != 0) {
      ++feitos;
      soma += ITEM_VALUE;
    } else {
      ++erros;
    }
    pthread_mutex_unlock(&mutex);
  }
  return soma;
}

// Removes ITEMS_PER_WORKER values; returns their sum, and in erros the attempts
// that found the ring empty.
inline std::int32_t consume_all(std::int32_t &erros) {
  std::int32_t feitos = 0;
  std::int32_t soma = 0;
  while (feitos < ITEMS_PER_WORKER) {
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
  return soma;
}
