// spinpair: one consumer and one producer hand 100000 values through the ring with
// no lock at all. This is safe only because there is exactly one adder and one
// remover (see the ring's orderings); a second pair would need a lock.
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "loops.h"
#include "ring.h"

inline constexpr int NUM_PAIRS = 1;

pthread_t consumers[NUM_PAIRS];
pthread_t producers[NUM_PAIRS];

static int worker_number(void *arg) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
}

static void *worker_arg(int n) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(n)); }

static void *produce(void *arg) {
  const int n = worker_number(arg);
  std::printf("Produtor #%d iniciou...\n", n);
  const std::int32_t soma = produce_all();
  std::printf("Soma produzida pelo Produtor #%d : %d\n", n, soma);
  pthread_exit(nullptr);
}

static void *consume(void *arg) {
  const int n = worker_number(arg);
  std::printf("Consumidor #%d iniciou...\n", n);
  const std::int32_t soma = consume_all();
  std::printf("Total consumido pelo Consumidor #%d : %d\n", n, soma);
  pthread_exit(nullptr);
}

// Set by main's thread just before it ends the process itself; when it is set,
// confere_saida runs in that same thread.
static bool falhou_criacao;

// Runs in the thread that ends the process, after the last worker: output that
// could not be written (a full disk, a closed pipe) must not end the run as a
// success. The creation failure keeps its own status.
static void confere_saida() {
  if (falhou_criacao) {
    return;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("ERRO: impossivel escrever a saida padrao\n", stderr);
    _exit(1);
  }
}

// Ends the process at once with status -1 (255). exit() flushes standard output
// without taking the stream's lock while the consumer may be printing; holding
// the lock from the message through exit() keeps its message whole: it is either
// out before ours or never written.
[[noreturn]] static void falha_criacao(const char *mensagem) {
  falhou_criacao = true;
  flockfile(stdout);
  std::fputs(mensagem, stdout);
  std::exit(-1);
}

int main() {
  start = buffer;
  wp = start;
  rp = start;
  std::atexit(confere_saida);

  for (int i = 0; i < NUM_PAIRS; ++i) {
    if (pthread_create(&consumers[i], nullptr, consume, worker_arg(i + 1)) != 0) {
      falha_criacao("ERRO: impossivel criar um thread consumidor\n");
    }
    if (pthread_create(&producers[i], nullptr, produce, worker_arg(i + 1)) != 0) {
      falha_criacao("ERRO: impossivel criar um thread rodutor\n");
    }
  }

  std::printf("Terminando o thread main()\n");
  // Ends main's thread only; the process exits with status 0 when the workers end.
  pthread_exit(nullptr);
}
