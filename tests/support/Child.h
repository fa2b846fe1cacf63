#pragma once
// Runs part of a test in a forked child and brings back the text it reports. A permission
// only means something to an unprivileged process, and the tests run as root: the child
// then takes the "nobody" user. A file size limit, a time limit (a call that blocks fails
// instead of hanging the suite) go on the child alone.

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace settings_test {

inline constexpr uid_t kNobody = 65534;

struct ChildLimits {
  bool unprivileged = false;
  rlim_t fileSize = RLIM_INFINITY;
  unsigned seconds = 10;
};

// The text the call returned, or "?" and how the child ended when it did not finish.
inline std::string InChild(const ChildLimits& limits, const std::function<std::string()>& call) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "? pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "? fork failed";
  if (child == 0) {
    ::close(pipeFds[0]);
    ::alarm(limits.seconds);
    if (limits.unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(2);
      }
    }
    if (limits.fileSize != RLIM_INFINITY) {
      std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      const rlimit rl{limits.fileSize, limits.fileSize};
      if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(3);
    }
    std::string text;
    try {
      text = call();
    } catch (const std::exception& e) {
      text = std::string("? threw: ") + e.what();
    }
    const ssize_t n = ::write(pipeFds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 4);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "? killed by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "? exit " + std::to_string(WEXITSTATUS(status));
  }
  return text;
}

}  // namespace settings_test
