#pragma once
// An exclusive lock, held while the object lives: the platform half of ControllerLock. One
// implementation file per platform (LockFilePosix.cpp, LockFileWin.cpp). Every process on
// the machine, whatever its user and environment, meets at the same lock for the same
// name: the place is machine-wide, never taken from the environment.
//
// POSIX: a regular file NAME in a lock folder (default /run/lock), opened read-only and
// locked with flock. The folder must be a directory owned by root (or by the caller) that
// others cannot write, or that has the sticky bit (so nobody can remove or replace another
// user's lock file). The first caller creates the file with mode 0644, past the umask, so
// every later caller of any user can open it read-only and lock it; nobody needs to own it,
// and a lock file left by a user that no longer exists (systemd's DynamicUser=) still
// works. A link, a FIFO or anything but a regular file is refused.
//
// Windows: a named mutex "Global\relaypanel-NAME", machine-wide across sessions, with a
// security descriptor every user can open (see LockFileWin.cpp); the folder is not used.
// A mutex belongs to the thread that took it: release the lock on the thread that took it.

#include <memory>
#include <string>

namespace fleet {

class LockFile {
 public:
  virtual ~LockFile() = default;

  enum class Result { Taken, Busy, Error };
  // Tries once, without waiting, to take the lock NAME (letters, digits, '.', '-', '_')
  // in the folder (empty: Place()). On Taken, held holds the lock. On Busy, message says
  // who holds it when that can be known ("" else), or why this caller cannot open the
  // lock yet (another user's file it may not read); waiting may help. On Error, message
  // says why (naming the file or folder) and waiting does not help.
  static Result TryLock(const std::string& folder, const std::string& name,
                        std::unique_ptr<LockFile>& held, std::string& message);

  // The machine-wide place of the locks: the folder (POSIX), or the object namespace
  // (Windows), as shown in messages.
  static std::string Place();
  // The lock's full name as messages show it (the file's path, the object's name).
  static std::string Where(const std::string& folder, const std::string& name);
};

}  // namespace fleet
