#pragma once
// An exclusive lock on a file, held while the object lives: the platform half of
// ControllerLock. One implementation file per platform (LockFilePosix.cpp, LockFileWin.cpp).

#include <memory>
#include <string>

namespace fleet {

class LockFile {
 public:
  virtual ~LockFile() = default;

  enum class Result { Taken, Busy, Error };
  // Creates the file when missing and tries once, without waiting. On Taken, held holds
  // the lock; on Error, error says why (naming the file).
  static Result TryLock(const std::string& path, std::unique_ptr<LockFile>& held,
                        std::string& error);

  // The directory lock files go to: the user's runtime directory, else the temporary one.
  static std::string Directory();
};

}  // namespace fleet
