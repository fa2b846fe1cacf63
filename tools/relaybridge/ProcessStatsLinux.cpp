// The process's figures from Linux's /proc.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tools/relaybridge/ProcessStats.h"

namespace relaybridge {

namespace {

std::string Reason(const std::string& path, int error) {
  return "cannot read " + path + ": " + std::strerror(error);
}

// A whole /proc file (they are small); nothing, and the reason in errors, when unreadable.
std::optional<std::string> ReadAll(const std::string& path, std::vector<std::string>& errors) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    errors.push_back(Reason(path, errno));
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      errors.push_back(Reason(path, errno));
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

// The whitespace-separated fields of text, from its start.
std::vector<std::string> Fields(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return static_cast<double>(value);
}

void Malformed(const std::string& path, std::vector<std::string>& errors) {
  errors.push_back("cannot read " + path + ": not in the expected form");
}

// Times in /proc/self/stat count clock ticks; the start time counts them from boot.
void ReadStat(ProcessStats& stats) {
  const std::string path = "/proc/self/stat";
  const std::optional<std::string> text = ReadAll(path, stats.errors);
  if (!text) return;
  // The command name, in parentheses, may hold spaces and parentheses itself.
  const std::size_t close = text->rfind(')');
  const std::vector<std::string> fields =
      close == std::string::npos ? std::vector<std::string>{} : Fields(text->substr(close + 1));
  // fields[0] is the state, the stat's third field: utime is its 14th, starttime its 22nd.
  constexpr std::size_t kUtime = 14 - 3, kStime = 15 - 3, kStartTime = 22 - 3;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  std::optional<double> user, system, start;
  if (fields.size() > kStartTime) {
    user = Number(fields[kUtime]);
    system = Number(fields[kStime]);
    start = Number(fields[kStartTime]);
  }
  if (!user || !system || !start || ticks <= 0) return Malformed(path, stats.errors);
  stats.cpuSeconds = (*user + *system) / static_cast<double>(ticks);

  const std::string bootPath = "/proc/stat";
  const std::optional<std::string> boot = ReadAll(bootPath, stats.errors);
  if (!boot) return;
  const std::size_t at = boot->find("\nbtime ");
  const std::optional<double> bootTime =
      at == std::string::npos ? std::nullopt
                              : Number(boot->substr(at + 7, boot->find('\n', at + 1) - at - 7));
  if (!bootTime) return Malformed(bootPath, stats.errors);
  stats.startTime = *bootTime + *start / static_cast<double>(ticks);
}

// The second field of /proc/self/statm: resident pages.
void ReadResident(ProcessStats& stats) {
  const std::string path = "/proc/self/statm";
  const std::optional<std::string> text = ReadAll(path, stats.errors);
  if (!text) return;
  const std::vector<std::string> fields = Fields(*text);
  const std::optional<double> pages = fields.size() > 1 ? Number(fields[1]) : std::nullopt;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (!pages || pageSize <= 0) return Malformed(path, stats.errors);
  stats.residentBytes = *pages * static_cast<double>(pageSize);
}

// One entry per descriptor in /proc/self/fd, but the one reading the directory.
void ReadOpenFds(ProcessStats& stats) {
  const std::string path = "/proc/self/fd";
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    stats.errors.push_back(Reason(path, errno));
    return;
  }
  const std::string own = std::to_string(::dirfd(dir));
  double count = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != own) ++count;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    stats.errors.push_back(Reason(path, error));
    return;
  }
  stats.openFds = count;
}

}  // namespace

ProcessStats ReadProcessStats() {
  ProcessStats stats;
  ReadStat(stats);
  ReadResident(stats);
  ReadOpenFds(stats);
  return stats;
}

}  // namespace relaybridge
