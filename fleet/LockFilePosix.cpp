// POSIX half of the lock file: flock on a file in $XDG_RUNTIME_DIR (else the temporary
// directory). The lock ends with the process, however it ends.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fleet/LockFile.h"

namespace fleet {

namespace {

class PosixLockFile : public LockFile {
 public:
  explicit PosixLockFile(int fd) : fd_(fd) {}
  ~PosixLockFile() override { ::close(fd_); }
  PosixLockFile(const PosixLockFile&) = delete;
  PosixLockFile& operator=(const PosixLockFile&) = delete;

 private:
  int fd_;
};

}  // namespace

LockFile::Result LockFile::TryLock(const std::string& path, std::unique_ptr<LockFile>& held,
                                   std::string& error) {
  // Never through a link: in a shared temporary directory someone else could plant one.
  // Readable by all, so another user's relayctl can open (and lock) the same file.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return Result::Error;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return Result::Busy;
    error = "cannot lock " + path + ": " + std::strerror(err);
    return Result::Error;
  }
  held = std::make_unique<PosixLockFile>(fd);
  return Result::Taken;
}

std::string LockFile::Directory() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : temp.string();
}

}  // namespace fleet
