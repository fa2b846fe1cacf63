#include "support/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

void Pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
}

int OpenFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

std::vector<std::string> Environment(const ProcessSetup& setup) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& name : setup.unsetEnv) vars.erase(name);
  for (const auto& [name, value] : setup.env) vars[name] = value;
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

int StatusToCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Process::Process(const ProcessSetup& setup) {
  // Everything the child needs is built here: between fork and exec only plain system
  // calls run, since the test may have threads.
  std::vector<std::string> env = Environment(setup);
  std::vector<char*> argv, envp;
  for (const std::string& a : setup.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2] = {-1, -1}, err[2] = {-1, -1};
  int outFile = -1, errFile = -1;
  Pipe(in);
  if (setup.discardOutput) {
    outFile = OpenFile("/dev/null", O_WRONLY);
    errFile = OpenFile("/dev/null", O_WRONLY);
  } else {
    Pipe(out);
    if (!setup.stderrFile.empty()) {
      errFile = OpenFile(setup.stderrFile, O_WRONLY | O_CREAT | O_TRUNC);
    } else if (!setup.stderrOnStdout) {
      Pipe(err);
    }
  }
  // The child's descriptors: its number and the parent's descriptor it copies.
  std::map<int, int> fds = setup.passFds;
  fds[0] = in[0];
  fds[1] = outFile >= 0 ? outFile : out[1];
  fds[2] = errFile >= 0 ? errFile : (err[1] >= 0 ? err[1] : out[1]);

  started_ = Clock::now();
  if (setup.unprivileged && ::geteuid() == 0) {
    // Another user: posix_spawn cannot change it, so this child is forked.
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::strerror(errno));
    if (pid_ == 0) {
      for (const auto& [child, parent] : fds) ::dup2(parent, child);
      if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) ::_exit(126);
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyUid) != 0 || ::setuid(kNobodyUid) != 0) {
        ::_exit(125);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  } else {
    // posix_spawn: starting a child costs the parent the same whatever the program, which
    // the benchmarks' start-up times rely on.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [child, parent] : fds)
      posix_spawn_file_actions_adddup2(&actions, parent, child);
    if (!setup.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.cwd.c_str());
    const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      pid_ = -1;
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], outFile, errFile}) {
        if (fd >= 0) ::close(fd);
      }
      throw std::runtime_error("cannot start " + setup.argv[0] + ": " + std::strerror(failed));
    }
  }
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  for (int fd : {in[0], out[1], err[1], outFile, errFile}) {
    if (fd >= 0) ::close(fd);
  }
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (setup.closedStdin) {
    ::close(in_);
    in_ = -1;
  }
}

Process::~Process() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (int fd : {in_, out_, err_, pidfd_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Process::Pump(std::chrono::milliseconds wait) {
  if (out_ < 0 && err_ < 0) return false;
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(wait.count())) > 0) TakeOutput(fds);
  return true;
}

void Process::TakeOutput(const pollfd ready[2]) {
  int* ends[2] = {&out_, &err_};
  std::string* buffers[2] = {&outBuffer_, &errBuffer_};
  for (int i = 0; i < 2; ++i) {
    if (ready[i].fd < 0 || ready[i].revents == 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(ready[i].fd, chunk, sizeof chunk);
    if (got > 0) {
      buffers[i]->append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(*ends[i]);
      *ends[i] = -1;
    }
  }
}

std::optional<std::string> Process::ReadLine(std::chrono::milliseconds wait) {
  const Clock::time_point until = Clock::now() + wait;
  while (true) {
    const std::size_t end = outBuffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = outBuffer_.substr(0, end);
      outBuffer_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    Pump(left);
  }
}

bool Process::WaitForStderr(const std::string& text, std::chrono::milliseconds wait) {
  const Clock::time_point until = Clock::now() + wait;
  while (errBuffer_.find(text) == std::string::npos) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || err_ < 0) return false;
    Pump(left);
  }
  return true;
}

void Process::WriteStdin(const std::string& text) {
  if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot write to the child's standard input");
  }
}

void Process::CloseStdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void Process::Signal(int signal) {
  if (!status_) ::kill(pid_, signal);
}

bool Process::Reaped() {
  if (status_) return true;
  int status = 0;
  rusage usage{};
  if (::wait4(pid_, &status, WNOHANG, &usage) != pid_) return false;
  ended_ = Clock::now();
  status_ = StatusToCode(status);
  peakRssKiB_ = usage.ru_maxrss;
  return true;
}

void Process::Await(std::chrono::milliseconds wait) {
  pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
  // Without a pidfd (a kernel before 5.3) the child's end is looked for every 10 ms.
  const int timeout =
      static_cast<int>(pidfd_ >= 0 ? wait.count() : std::min<long>(wait.count(), 10));
  if (::poll(fds, 3, timeout) > 0) TakeOutput(fds);
}

std::optional<int> Process::Wait(std::chrono::milliseconds wait) {
  const Clock::time_point until = Clock::now() + wait;
  // The pipes are drained meanwhile, so a child writing much never blocks on them.
  while (!Reaped()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    Await(left);
  }
  // The child is gone: collect what it left in the pipes, up to their end.
  const Clock::time_point drained = Clock::now() + std::chrono::seconds(2);
  while ((out_ >= 0 || err_ >= 0) && Clock::now() < drained) Pump(std::chrono::milliseconds(100));
  return status_;
}

bool AsleepInPoll(pid_t pid) {
  // Where the kernel has the thread asleep: a poll wait's function names "poll".
  std::ifstream file("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(file, where);
  return where.find("poll") != std::string::npos;
}

bool Process::WaitUntilIdle(std::chrono::milliseconds wait) {
  const Clock::time_point until = Clock::now() + wait;
  // Nothing tells when a process falls asleep: look again after every output, and at
  // least every 10 ms.
  while (!Reaped() && Clock::now() < until) {
    if (AsleepInPoll(pid_)) return true;
    Await(std::chrono::milliseconds(10));
  }
  return false;
}

RunResult Run(const ProcessSetup& setup, std::chrono::milliseconds limit) {
  const Clock::time_point start = Clock::now();
  Process process(setup);
  RunResult result;
  const std::optional<int> code = process.Wait(limit);
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  result.exitCode = code.value_or(-1);
  result.out = process.RestOfStdout();
  result.err = process.Stderr();
  return result;
}

std::string RelayctlPath() {
  return std::string(RELAY_BINARY_DIR) + "/relayctl";
}
std::string RelaysimPath() {
  return std::string(RELAY_BINARY_DIR) + "/relaysim";
}

}  // namespace testsupport
