// POSIX half of the lock file: flock on a regular file opened read-only in a machine-wide
// folder (default /run/lock), the same for every user and environment. The lock ends with
// the process, however it ends. See LockFile.h for the rules.

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "fleet/LockFile.h"

namespace fleet {

namespace {

constexpr const char* kFolder = "/run/lock";
// Readable by all: a lock is taken on a read-only descriptor, so every user can open and
// lock the file whoever created it, and nobody can write to it but its creator.
constexpr mode_t kFileMode = 0644;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

class PosixLockFile : public LockFile {
 public:
  explicit PosixLockFile(int fd) : fd_(fd) {}
  ~PosixLockFile() override { ::close(fd_); }
  PosixLockFile(const PosixLockFile&) = delete;
  PosixLockFile& operator=(const PosixLockFile&) = delete;

 private:
  int fd_;
};

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return std::string("user ") + found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// Who holds the flock on this file, from /proc/locks (Linux): "held by pid 12 (relayctl)
// of user bob", or "" when that cannot be known.
std::string HolderOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"; waiters have "->" after the number.
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, id;
    if (!(fields >> number >> kind >> advisory >> access >> pid >> id)) continue;
    if (kind != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (major != ::major(st.st_dev) || minor != ::minor(st.st_dev) || inode != st.st_ino) {
      continue;
    }
    // A holder in a process namespace this one cannot see has no pid here.
    if (pid.empty() || pid == "0" || pid[0] == '-') return {};
    std::string text = "held by pid " + pid;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) text += " (" + name + ")";
    struct stat process {};
    if (::stat(("/proc/" + pid).c_str(), &process) == 0) text += " of " + UserName(process.st_uid);
    return text;
  }
  return {};
}

// The folder must be a directory only root (or this user) controls: owned by root or by
// this user, and either not writable by others or sticky, so nobody else can remove or
// replace a lock file in it.
bool CheckFolder(int dirFd, const std::string& folder, std::string& message) {
  struct stat st {};
  if (::fstat(dirFd, &st) != 0) {
    message = "cannot check the lock folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    message = "the lock folder " + folder + " is not a directory";
    return false;
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    message = "the lock folder " + folder + " belongs to " + UserName(st.st_uid) +
              ", not root: refused (anyone it trusts could replace the lock files)";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    message = "the lock folder " + folder + " (mode " + Octal(st.st_mode) +
              ") is writable by others without the sticky bit: refused (anyone could "
              "replace the lock files)";
    return false;
  }
  return true;
}

std::string CannotCreate(const std::string& folder, const std::string& path, int err) {
  const std::string head = "cannot create the lock file " + path + ": ";
  if (err == EROFS) {
    return head + "the lock folder " + folder + " is on a read-only file system (" +
           std::strerror(err) + "); under systemd's ProtectSystem= the unit needs " +
           "ReadWritePaths=" + folder;
  }
  if (err == EACCES || err == EPERM) {
    return head + "the lock folder " + folder + " is read-only for " + UserName(::geteuid()) +
           " (" + std::strerror(err) + ")";
  }
  return head + std::strerror(err);
}

}  // namespace

LockFile::Result LockFile::TryLock(const std::string& folderGiven, const std::string& name,
                                   std::unique_ptr<LockFile>& held, std::string& message) {
  const std::string folder = folderGiven.empty() ? Place() : folderGiven;
  const std::string path = Where(folder, name);
  message.clear();

  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    message = "cannot open the lock folder " + folder + ": " + std::strerror(errno);
    return Result::Error;
  }
  if (!CheckFolder(dir.get(), folder, message)) return Result::Error;

  // A few rounds: a file created or replaced between two steps is looked at again.
  for (int round = 0; round < 5; ++round) {
    // Never through a link; never blocking on a FIFO planted in place of the file.
    Fd fd(::openat(dir.get(), name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT) {
      // The first caller creates it. O_EXCL: never someone else's file, never a link.
      fd.reset(::openat(dir.get(), name.c_str(),
                        O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                        kFileMode));
      if (fd.get() < 0 && errno == EEXIST) continue;  // another caller was first
      if (fd.get() < 0) {
        message = CannotCreate(folder, path, errno);
        return Result::Error;
      }
      // Past the umask (077 would leave it 0600, closed to every other user).
      if (::fchmod(fd.get(), kFileMode) != 0) {
        message = "cannot make the lock file " + path + " readable by all: " + std::strerror(errno);
        return Result::Error;
      }
    }
    if (fd.get() < 0) {
      const int err = errno;
      struct stat st {};
      const bool known = ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (err == ELOOP || (known && S_ISLNK(st.st_mode))) {
        message = "the lock file " + path + " is a symbolic link: refused (remove it)";
        return Result::Error;
      }
      if (err == EACCES && known) {
        // Just created by another user whose umask closed it, or closed on purpose: the
        // creator may still open it up; waiting is bounded by the caller.
        message = "the lock file " + path + " belongs to " + UserName(st.st_uid) + " (mode " +
                  Octal(st.st_mode) + ") and " + UserName(::geteuid()) + " cannot open it";
        return Result::Busy;
      }
      message = "cannot open the lock file " + path + ": " + std::strerror(err);
      return Result::Error;
    }

    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
      message = "cannot check the lock file " + path + ": " + std::strerror(errno);
      return Result::Error;
    }
    if (!S_ISREG(opened.st_mode)) {
      message = "the lock file " + path + " is " + KindOf(opened.st_mode) +
                ", not a regular file: refused (remove it)";
      return Result::Error;
    }

    int locked;
    do {
      locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int err = errno;
      if (err == EWOULDBLOCK) {
        message = HolderOf(fd.get());
        return Result::Busy;
      }
      message = "cannot lock " + path + ": " + std::strerror(err);
      return Result::Error;
    }

    // Still the file under that name? One removed and created again since (by its owner)
    // is another lock: take that one instead.
    struct stat now {};
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) {
      continue;
    }
    held = std::make_unique<PosixLockFile>(fd.release());
    return Result::Taken;
  }
  message = "the lock file " + path + " keeps changing under this process: refused";
  return Result::Error;
}

std::string LockFile::Place() {
  return kFolder;
}

std::string LockFile::Where(const std::string& folder, const std::string& name) {
  return (folder.empty() ? Place() : folder) + "/" + name;
}

}  // namespace fleet
