// mutexbench: one producer and one consumer hand 100000 values through the ring,
// taking one mutex for every attempt; main times them and reports after a pause.
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "ring.h"
#include "tempo.h"
#include "workers.h"

inline constexpr int NUM_PAIRS = 1;
inline constexpr unsigned REPORT_DELAY = 5; // seconds

pthread_t producers[NUM_PAIRS];
pthread_t consumers[NUM_PAIRS];
timeval tempo_criacao; // just before the first worker is created
timeval tempo_main;    // after every worker has been created

// Ends the process at once with status -1 (255). exit() flushes standard output
// without taking the stream's lock while a worker may be printing; holding the
// lock from the message through exit() keeps every worker message whole: it is
// either out before ours or never written.
[[noreturn]] static void falha_criacao(const char *mensagem) {
  flockfile(stdout);
  std::fputs(mensagem, stdout);
  std::exit(-1);
}

int main() {
  start = buffer;
  wp = start;
  rp = start;
  pthread_mutex_init(&mutex, nullptr);

  gettimeofday(&tempo_criacao, nullptr);
  const float criacao = instante(tempo_criacao);
  std::printf("\n\nInst Tempo Criacao da Threads: %.12f s\n\n", static_cast<double>(criacao));

  for (int i = 0; i < NUM_PAIRS; ++i) {
    if (pthread_create(&producers[i], nullptr, produce, worker_arg(i + 1)) != 0) {
      falha_criacao("ERRO: impossivel criar um thread rodutor\n");
    }
    if (pthread_create(&consumers[i], nullptr, consume, worker_arg(i + 1)) != 0) {
      falha_criacao("ERRO: impossivel criar um thread consumidor\n");
    }
  }

  std::printf("Terminando o thread main()\n");
  gettimeofday(&tempo_main, nullptr);
  registra_fim(tempo_main);
  std::printf("Inst Tempo Fim da Main: %.12f s\n\n", static_cast<double>(instante(tempo_main)));

  sleep(REPORT_DELAY);
  for (int i = 0; i < NUM_PAIRS; ++i) {
    pthread_join(producers[i], nullptr);
    pthread_join(consumers[i], nullptr);
  }

  // Only main is left: the statistics are read without the lock.
  const float dif = diferenca(tempo_criacao, tempo_ultimo);
  std::printf("Inst tempo do Ultimo a terminar(em s) %.12f s\n", static_cast<double>(maior_tempo));
  std::printf("\n\n===== Tempos de duracao das Threads======\n");
  std::printf("Diferenca de tempo das threads (maior tempo - inicial): %.12f s\n",
              static_cast<double>(dif));
  std::printf("Maior Numero de Erros de Algum Produtor: %d \n", maior_errop);
  std::printf("Maior Numero de Erros de Algum Consumidor: %d \n", maior_erroc);

  pthread_mutex_destroy(&mutex);

  // Output that could not be written (a full disk, a closed pipe) must not end
  // the run as a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("ERRO: impossivel escrever a saida padrao\n", stderr);
    return 1;
  }
  return 0;
}
