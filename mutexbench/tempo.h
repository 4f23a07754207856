// Wall-clock readings and the instants printed from them.
#pragma once

#include <sys/time.h>

// The fraction of its second that a reading marks, in [0, 1), rounded to single
// precision. Whole seconds are not part of it.
inline float instante(const timeval &t) {
  return static_cast<float>(static_cast<double>(t.tv_usec) / 1000000.0);
}

// True when reading a is strictly later than reading b.
inline bool depois(const timeval &a, const timeval &b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_usec > b.tv_usec;
}

// Time from inicio to fim: the whole seconds between the readings plus the
// difference of their instants, rounded to single precision. Within one second it
// is just fim's instant minus inicio's; across a boundary it stays right.
inline float diferenca(const timeval &inicio, const timeval &fim) {
  const double segundos = static_cast<double>(fim.tv_sec - inicio.tv_sec);
  return static_cast<float>(segundos + static_cast<double>(instante(fim)) -
                            static_cast<double>(instante(inicio)));
}
