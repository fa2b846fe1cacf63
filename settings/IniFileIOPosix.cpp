// POSIX half of the settings file access.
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

#include "settings/IniFileIO.h"
#include "settings/SaveTempName.h"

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

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a save writes: at the end of a chain of symbolic links, the last link's target
// (which need not exist yet), so the links survive and a dangling one gets its file.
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

// The existing file at the save's target, opened for writing without changing it: the
// proof that its own permission lets this process write it, and the way to write it in
// place. Nothing when there is no file yet.
struct Existing {
  explicit Existing(int raw) : fd(raw) {}
  Fd fd;
  struct stat st {};
};

std::optional<Existing> OpenExisting(const std::string& file, const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowCreate(file, Reason(errno));
  }
  // A FIFO or a device is never opened, let alone replaced.
  if (const std::string problem = KindProblem(st); !problem.empty()) ThrowCreate(file, problem);
  std::optional<Existing> existing;
  existing.emplace(
      ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (existing->fd.get() < 0) ThrowCreate(file, Reason(errno));
  if (::fstat(existing->fd.get(), &existing->st) != 0) ThrowCreate(file, Reason(errno));
  if (const std::string problem = KindProblem(existing->st); !problem.empty()) {
    ThrowCreate(file, problem);
  }
  return existing;
}

bool ProcessGone(long long pid) {
  const auto id = static_cast<pid_t>(pid);
  if (id <= 0 || id != pid) return false;
  return ::kill(id, 0) != 0 && errno == ESRCH;
}

// Removes the temporary files that saves of the target left when their process died.
void RemoveDeadTempFiles(const std::string& directory, const std::string& base) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;  // a directory that can be written but not listed
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<long long> owner = SaveTempOwner(base, entry->d_name);
    if (owner && ProcessGone(*owner)) (void)::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// The save without a temporary file: the new bytes over the old, then the length cut,
// then a sync. Space for a longer content is taken first, so that a full disk fails the
// save before any old byte is overwritten.
void WriteInPlace(Existing& existing, std::string_view bytes) {
  const int fd = existing.fd.get();
  if (static_cast<off_t>(bytes.size()) > existing.st.st_size) {
    const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) throw WriteError();
  }
  if (!WriteAll(fd, bytes) || ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
      ::fsync(fd) != 0 || !existing.fd.Close()) {
    throw WriteError();
  }
}

// Gives the temporary file the old file's owner and mode; false when the owner cannot be
// given (the file then keeps its owner by being written in place).
bool TakeOwnerAndMode(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  // Best effort: some file systems refuse mode changes, which must not stop the save.
  (void)::fchmod(fd, old.st_mode & 07777);
  return true;
}

}  // namespace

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
  Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowOpen(file, Reason(errno));
  }
  if (::fstat(fd.get(), &st) != 0) ThrowOpen(file, Reason(errno));
  if (const std::string problem = KindProblem(st); !problem.empty()) ThrowOpen(file, problem);
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) ThrowOpen(file, Reason(EFBIG));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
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

void CreateEmptyFile(const std::string& file) {
  const std::string target = SaveTarget(file);
  // O_EXCL: a file that appeared meanwhile is left as it is.
  Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return;
    ThrowCreate(file, Reason(errno));
  }
  if (!fd.Close()) throw WriteError();
}

bool CheckSaveable(const std::string& file) {
  // The save's own first steps: an open for writing changes nothing until something is
  // written, and a read-only directory is no refusal (the save then writes in place).
  return OpenExisting(file, SaveTarget(file)).has_value();
}

void SaveFileBytes(const std::string& file, std::string_view bytes) {
  const std::string target = SaveTarget(file);
  const std::string directory = DirectoryOf(target);
  const std::string base = BaseOf(target);
  std::optional<Existing> existing = OpenExisting(file, target);
  RemoveDeadTempFiles(directory, base);

  // A rename would split the links: the others would keep the old content.
  if (existing && existing->st.st_nlink > 1) return WriteInPlace(*existing, bytes);

  std::string temp;
  int raw = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && raw < 0 && error == EEXIST; ++attempt) {
    temp = directory + "/" + SaveTempName(base, ::getpid());
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                 existing ? 0600 : 0666);
    if (raw < 0) error = errno;
  }
  if (raw < 0) {
    // No temporary file beside it (a read-only directory, say), but the file itself may
    // be written: as the file's own permission allows, it is written in place.
    if (existing) return WriteInPlace(*existing, bytes);
    ThrowCreate(file, Reason(error));
  }
  Fd fd(raw);
  if (existing && !TakeOwnerAndMode(fd.get(), existing->st)) {
    ::unlink(temp.c_str());
    return WriteInPlace(*existing, bytes);
  }

  if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.Close()) {
    ::unlink(temp.c_str());
    throw WriteError();
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    ThrowCreate(file, Reason(error));
  }
  // No fsync of the directory: the file is whole before the rename, so after a power
  // loss the name holds the old or the new content either way. Syncing the directory
  // too would double the cost of each of the first run's forty saves.
}

}  // namespace settings
