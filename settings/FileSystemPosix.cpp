// POSIX half of the settings file access: the reads, and the file operations the save is
// written over.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "settings/FileSystem.h"
#include "settings/IniFileIO.h"
#include "settings/IniNames.h"

namespace settings {

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

[[noreturn]] void ThrowOpen(const std::string& file, const std::string& reason) {
  throw OpenError(file, reason);
}

[[noreturn]] void ThrowCreate(const std::string& file, const std::string& reason) {
  throw CreateError(file, reason);
}

// Why a name that exists cannot be used as the settings file; empty when it can.
std::string KindProblem(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return Reason(EISDIR);
  return kNotRegularFileReason;
}

}  // namespace

namespace fs {

bool CloseDescriptor(int fd) {
  return ::close(fd) == 0;
}

std::string DirectoryOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return target.substr(0, slash);
}

std::string BaseOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::string Beside(const std::string& directory, const std::string& base) {
  return directory + "/" + base;
}

std::string SaveTarget(const std::string& file) {
  std::string path = file;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      ThrowCreate(file, Reason(errno));
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) ThrowCreate(file, Reason(errno));
    link.resize(static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  ThrowCreate(file, Reason(ELOOP));
}

std::optional<File> OpenExisting(const std::string& file, const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowCreate(file, Reason(errno));
  }
  // A FIFO or a device is never opened, let alone replaced.
  if (const std::string problem = KindProblem(st); !problem.empty()) ThrowCreate(file, problem);
  std::optional<File> existing;
  existing.emplace(
      ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (existing->Get() < 0) ThrowCreate(file, Reason(errno));
  if (::fstat(existing->Get(), &st) != 0) ThrowCreate(file, Reason(errno));
  if (const std::string problem = KindProblem(st); !problem.empty()) ThrowCreate(file, problem);
  return existing;
}

bool HasOtherLinks(const File& file) {
  struct stat st {};
  return ::fstat(file.Get(), &st) == 0 && st.st_nlink > 1;
}

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;  // a directory that can be written but not listed
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

long long CurrentProcessId() {
  return ::getpid();
}

bool ProcessGone(long long pid) {
  const auto id = static_cast<pid_t>(pid);
  if (id <= 0 || id != pid) return false;
  return ::kill(id, 0) != 0 && errno == ESRCH;
}

void RemoveFile(const std::string& path) {
  (void)::unlink(path.c_str());
}

std::optional<File> CreateNew(const std::string& path, bool privateUntilOwned, bool& nameTaken,
                              std::string& reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                        privateUntilOwned ? 0600 : 0666);
  if (fd >= 0) return std::optional<File>(std::in_place, fd);
  nameTaken = errno == EEXIST;
  reason = Reason(errno);
  return std::nullopt;
}

bool TakeOldIdentity(File& temp, const std::string&, File& old, const std::string&) {
  struct stat was {};
  struct stat now {};
  if (::fstat(old.Get(), &was) != 0 || ::fstat(temp.Get(), &now) != 0) return false;
  // Only root may give a file away: any other owner is kept by writing in place.
  if ((now.st_uid != was.st_uid || now.st_gid != was.st_gid) &&
      ::fchown(temp.Get(), was.st_uid, was.st_gid) != 0) {
    return false;
  }
  // Best effort: some file systems refuse mode changes, which must not stop the save.
  (void)::fchmod(temp.Get(), was.st_mode & 07777);
  return true;
}

bool Reserve(File& file, std::size_t size) {
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) return false;
  if (static_cast<off_t>(size) <= st.st_size) return true;
  const int error = ::posix_fallocate(file.Get(), 0, static_cast<off_t>(size));
  // A file system that cannot reserve space is no refusal: only "no room" is.
  return error != ENOSPC && error != EDQUOT && error != EFBIG;
}

bool WriteAll(File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.Get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Truncate(File& file, std::size_t size) {
  return ::ftruncate(file.Get(), static_cast<off_t>(size)) == 0;
}

bool Flush(File& file) {
  return ::fsync(file.Get()) == 0;
}

std::string Replace(const std::string& temp, const std::string& target, bool, bool&) {
  // One step whether or not a file is there: the name holds the old or the new file.
  if (::rename(temp.c_str(), target.c_str()) != 0) return Reason(errno);
  return {};
}

}  // namespace fs

std::string FullPath(const std::string& file) {
  std::filesystem::path path(file);
  if (!path.is_absolute()) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return file;
    path = std::filesystem::path(cwd) / path;
  }
  return path.lexically_normal().string();
}

std::optional<std::string> LoadFileBytes(const std::string& file) {
  // The kind first, so that a FIFO or a device is never opened (opening either can block
  // or act on the device).
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    ThrowOpen(file, Reason(errno));
  }
  if (const std::string problem = KindProblem(st); !problem.empty()) ThrowOpen(file, problem);
  // Non-blocking all the same, in case the name was replaced meanwhile.
  fs::File fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowOpen(file, Reason(errno));
  }
  if (::fstat(fd.Get(), &st) != 0) ThrowOpen(file, Reason(errno));
  if (const std::string problem = KindProblem(st); !problem.empty()) ThrowOpen(file, problem);
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) ThrowOpen(file, Reason(EFBIG));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowOpen(file, Reason(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is bounded all the same.
    if (bytes.size() > kMaxFileBytes) ThrowOpen(file, Reason(EFBIG));
  }
  return bytes;
}

bool FileExists(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      throw std::runtime_error(std::string("/proc/self/exe: ") + std::strerror(errno));
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace settings
