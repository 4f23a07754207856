// What both programs' main files need alike: the worker number passed as a
// thread's argument, the exit when a thread cannot be created, and the check
// that everything printed reached standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A worker number travels by value in the thread's single pointer argument.
// NOLINTNEXTLINE(performance-no-int-to-ptr): the number is the value, never an address
inline void *worker_arg(int n) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(n)); }

inline int worker_number(void *arg) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
}

// Prints message and ends the process at once with status -1 (255). exit()
// flushes standard output without taking the stream's lock while a worker may be
// printing; holding the lock from the message through exit() keeps every worker
// message whole and makes ours the last line: a worker's message is either out
// before ours or never written.
[[noreturn]] inline void exit_creation_failed(const char *message) {
  flockfile(stdout);
  std::fputs(message, stdout);
  std::exit(-1);
}

// Flushes standard output; when anything printed could not be written (a full
// disk, a closed descriptor) says so on standard error and returns false, so that
// the run does not end as a success. A pipe closed by its reader gets here only
// when SIGPIPE is ignored; at its default action the write ends the program.
inline bool output_written() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return true;
  }
  std::fputs("ERRO: impossivel escrever a saida padrao\n", stderr);
  return false;
}
