#include "workers.h"

#include <cstdio>

#include "loops.h"
#include "tempo.h"

pthread_mutex_t mutex;
std::int32_t maior_errop;
std::int32_t maior_erroc;
float maior_tempo;
timeval tempo_ultimo;
timeval tempo_produtor;
timeval tempo_consumidor;

void registra_fim(const timeval &fim) {
  pthread_mutex_lock(&mutex);
  if (depois(fim, tempo_ultimo)) {
    tempo_ultimo = fim;
    maior_tempo = instante(fim);
  }
  pthread_mutex_unlock(&mutex);
}

static void registra_erros(std::int32_t erros, std::int32_t &maior) {
  pthread_mutex_lock(&mutex);
  if (erros > maior) {
    maior = erros;
  }
  pthread_mutex_unlock(&mutex);
}

static int worker_number(void *arg) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
}

void *produce(void *arg) {
  const int n = worker_number(arg);
  std::printf("Produtor #%d iniciou...\n", n);

  std::int32_t erros = 0;
  const std::int32_t soma = produce_all(erros);
  std::printf("Soma produzida pelo Produtor #%d : %d\n", n, soma);
  std::printf("Soma NAO produzida pelo Produtor #%d : %d\n", n, erros);
  registra_erros(erros, maior_errop);

  gettimeofday(&tempo_produtor, nullptr);
  const float fim = instante(tempo_produtor);
  std::printf("Inst Tempo Fim Produtor = %.12f s\n\n", static_cast<double>(fim));
  registra_fim(tempo_produtor);
  pthread_exit(nullptr);
}

void *consume(void *arg) {
  const int n = worker_number(arg);
  std::printf("Consumidor #%d iniciou...\n", n);

  std::int32_t erros = 0;
  const std::int32_t soma = consume_all(erros);
  std::printf("Total consumido pelo Consumidor #%d : %d\n", n, soma);
  std::printf("Total NAO consumido pelo Consumidor #%d : %d\n", n, erros);
  registra_erros(erros, maior_erroc);

  gettimeofday(&tempo_consumidor, nullptr);
  const float fim = instante(tempo_consumidor);
  std::printf("Inst Tempo Fim Consumidor =  %.12f s\n\n", static_cast<double>(fim));
  registra_fim(tempo_consumidor);
  pthread_exit(nullptr);
}
