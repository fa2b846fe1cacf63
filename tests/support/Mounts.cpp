#include "support/Mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace support {

namespace {

bool Fail(std::string* why, const std::string& what) {
  if (why != nullptr) *why = what + ": " + std::strerror(errno);
  return false;
}

bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace

bool EnterPrivateMounts(std::string* why) {
  const uid_t uid = ::getuid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return Fail(why, "unshare(CLONE_NEWNS)");
  } else {
    // The same user inside, with the rights to mount in the new namespace.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return Fail(why, "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    }
    if (!WriteProcFile("/proc/self/uid_map",
                       std::to_string(uid) + " " + std::to_string(uid) + " 1")) {
      return Fail(why, "/proc/self/uid_map");
    }
  }
  // Nothing mounted here reaches the rest of the machine.
  // The kernel ignores the source and type here; named all the same, as checkers expect.
  if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Fail(why, "making the mounts private");
  }
  return true;
}

bool MountSmallDisk(const std::string& directory, std::size_t bytes, std::string* why) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("relaypanel-test", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
    return Fail(why, "mounting a tmpfs on " + directory);
  }
  return true;
}

bool MountReadOnly(const std::string& directory, std::string* why) {
  if (::mount(directory.c_str(), directory.c_str(), "none", MS_BIND, nullptr) != 0 ||
      ::mount("none", directory.c_str(), "none", MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return Fail(why, "mounting " + directory + " read-only");
  }
  return true;
}

bool FillDisk(const std::string& directory, std::string* why) {
  const std::string path = directory + "/filler";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(why, "creating " + path);
  const std::vector<char> block(4096, 'x');
  for (;;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (n < 0 && error == ENOSPC) return true;
    errno = error;
    return Fail(why, "filling " + directory);
  }
}

}  // namespace support
