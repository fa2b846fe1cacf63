// Windows half of the lock file: LockFileEx on a file in the temporary directory. The lock
// ends with the process, however it ends.

#include <windows.h>

#include <filesystem>

#include "fleet/LockFile.h"

namespace fleet {

namespace {

class WinLockFile : public LockFile {
 public:
  explicit WinLockFile(HANDLE handle) : handle_(handle) {}
  ~WinLockFile() override { ::CloseHandle(handle_); }
  WinLockFile(const WinLockFile&) = delete;
  WinLockFile& operator=(const WinLockFile&) = delete;

 private:
  HANDLE handle_;
};

std::string ErrorText(DWORD code) {
  return "system error " + std::to_string(code);
}

}  // namespace

LockFile::Result LockFile::TryLock(const std::string& path, std::unique_ptr<LockFile>& held,
                                   std::string& error) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = "cannot open the lock file " + path + ": " + ErrorText(::GetLastError());
    return Result::Error;
  }
  OVERLAPPED at{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(handle);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Result::Busy;
    error = "cannot lock " + path + ": " + ErrorText(code);
    return Result::Error;
  }
  held = std::make_unique<WinLockFile>(handle);
  return Result::Taken;
}

std::string LockFile::Directory() {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string(".") : temp.string();
}

}  // namespace fleet
