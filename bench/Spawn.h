#pragma once
// Runs a program to its end with its output discarded, and reports how long it took from
// spawning to reaping and its peak resident size. A program linked with FirstPaintHook.cpp
// also reports the moment of its first paint, which splits that time in two.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchStats.h"

namespace bench {

struct RunResult {
  double micros = 0;       // spawn to reaping
  double paintMicros = 0;  // spawn to the first paint (0 when the program reports none)
  long maxRssKiB = 0;
  int status = -1;  // exit code, or -1 when it did not exit normally
};

// The descriptor the first-paint hook writes to, as the child sees it.
inline constexpr int kPaintFd = 3;

inline RunResult Run(const std::vector<std::string>& argv, const std::string& cwd = "") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The hook finds its descriptor by name; everything else is the runner's environment.
  std::string fdVariable = "RELAYPANEL_BENCH_FD=" + std::to_string(kPaintFd);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(fdVariable.data());
  env.push_back(nullptr);
  int paint[2] = {-1, -1};
  if (::pipe2(paint, O_CLOEXEC) != 0) return {};

  // posix_spawn: the parent's side of starting a process costs the same for every program.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, paint[1], kPaintFd);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  RunResult result;
  const auto start = Clock::now();
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(paint[1]);
  int status = 0;
  rusage usage{};
  if (rc != 0 || ::wait4(pid, &status, 0, &usage) != pid) {
    ::close(paint[0]);
    return result;
  }
  const auto end = Clock::now();
  std::int64_t paintNs = 0;
  if (::read(paint[0], &paintNs, sizeof paintNs) == sizeof paintNs) {
    // steady_clock is CLOCK_MONOTONIC, the clock the hook reads.
    const auto startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    result.paintMicros = static_cast<double>(paintNs - startNs) / 1000.0;
  }
  ::close(paint[0]);
  result.micros = Micros(end - start);
  result.maxRssKiB = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace bench
