#pragma once
// Keeps a latency benchmark, and every process it starts, on the one CPU it is running on.
// Across CPUs each hand-over wakes an idle CPU first; on a virtual machine that wake costs
// tens of microseconds (70 us per round trip measured here against 4 us on one CPU) and
// depends on where the scheduler happens to put each thread, so the figure would measure
// the machine's idle states and swing from run to run. On one CPU it measures the work.

#include <sched.h>

#include <cstdio>

namespace bench {

inline void StayOnOneCpu() {
  const int cpu = ::sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu < 0 ? 0 : cpu, &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) {
    std::perror("sched_setaffinity (the figures will include wakes across CPUs)");
    return;
  }
  std::printf("(run on one CPU, with every process it starts: hand-overs, not idle wakes)\n");
}

}  // namespace bench
