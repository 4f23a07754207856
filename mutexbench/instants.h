// Wall-clock readings and the instants printed from them.
#pragma once

#include <sys/time.h>

// The fraction of its second that a reading marks, in [0, 1), rounded to single
// precision. Whole seconds are not part of it.
inline float instant(const timeval &t) {
  return static_cast<float>(static_cast<double>(t.tv_usec) / 1000000.0);
}

// True when reading a is strictly later than reading b.
inline bool later_than(const timeval &a, const timeval &b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_usec > b.tv_usec;
}

// Time from begin to end: the whole seconds between the readings plus the
// difference of their instants, rounded to single precision. Within one second it
// is just end's instant minus begin's; across a boundary it stays right. It is
// negative only when the wall clock was set back during the run.
inline float time_between(const timeval &begin, const timeval &end) {
  const auto seconds = static_cast<double>(end.tv_sec - begin.tv_sec);
  return static_cast<float>(seconds + static_cast<double>(instant(end)) -
                            static_cast<double>(instant(begin)));
}
