// Windows half of the lock: a named mutex in the Global\ namespace, one per lock name, so
// every process of every user and session on the machine (a service, a scheduled task,
// each user's prompt) meets at the same lock. The temporary folder is per user and would
// split them. The lock ends with the process, however it ends (an abandoned mutex is taken
// by the next caller, as a lock file's lock is).
//
// The mutex is created with a security descriptor every user can open for waiting and
// releasing only (SYNCHRONIZE | MUTEX_MODIFY_STATE): Everyone, and the OWNER RIGHTS entry
// limits its creator to the same, so no creator can close it to others later. SYSTEM and
// the Administrators hold full rights. The creator is whoever comes first; the object
// lives while any process has it open.
//
// A mutex belongs to the thread that took it, and that thread may take it again: a lock is
// released on the thread that took it, and a name already held in this process is busy.

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <mutex>
#include <set>

#include "fleet/LockFile.h"

namespace fleet {

namespace {

constexpr const char* kPrefix = "Global\\relaypanel-";
// D: the DACL, P: protected (nothing inherited). 0x00100001 = SYNCHRONIZE |
// MUTEX_MODIFY_STATE; WD Everyone, OW OWNER RIGHTS, SY SYSTEM, BA Administrators.
constexpr const char* kSecurity =
    "D:P(A;;0x00100001;;;WD)(A;;0x00100001;;;OW)(A;;GA;;;SY)(A;;GA;;;BA)";

// The names this process holds: a mutex would let its owning thread take it twice.
std::mutex heldMutex;
std::set<std::string> heldNames;

class WinLockFile : public LockFile {
 public:
  WinLockFile(HANDLE handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  ~WinLockFile() override {
    ::ReleaseMutex(handle_);
    ::CloseHandle(handle_);
    const std::lock_guard<std::mutex> guard(heldMutex);
    heldNames.erase(name_);
  }
  WinLockFile(const WinLockFile&) = delete;
  WinLockFile& operator=(const WinLockFile&) = delete;

 private:
  HANDLE handle_;
  std::string name_;
};

std::string ErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text),
      0, nullptr);
  std::string result;
  if (length > 0 && text) {
    result.assign(text, length);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' ||
                               result.back() == ' ' || result.back() == '.')) {
      result.pop_back();
    }
  }
  if (text) ::LocalFree(text);
  const std::string number = "system error " + std::to_string(code);
  return result.empty() ? number : result + " (" + number + ")";
}

}  // namespace

LockFile::Result LockFile::TryLock(const std::string& folder, const std::string& name,
                                   std::unique_ptr<LockFile>& held, std::string& message) {
  message.clear();
  const std::string object = Where(folder, name);
  {
    const std::lock_guard<std::mutex> guard(heldMutex);
    if (heldNames.count(object) != 0) {
      message = "held by this process";
      return Result::Busy;
    }
  }

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(kSecurity, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    message = "cannot build the security descriptor of the lock " + object + ": " +
              ErrorText(::GetLastError());
    return Result::Error;
  }
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  // Only the rights every user has: asking for more would fail on another user's mutex.
  const HANDLE handle =
      ::CreateMutexExA(&attributes, object.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  const DWORD created = ::GetLastError();
  ::LocalFree(descriptor);
  if (handle == nullptr) {
    if (created == ERROR_ACCESS_DENIED) {
      // Made by someone with a descriptor that shuts this user out: it may go away when
      // its holder ends; the caller's wait is bounded.
      message = "the lock " + object + " exists and this user cannot open it (" +
                ErrorText(created) + ")";
      return Result::Busy;
    }
    message = "cannot open the lock " + object + ": " + ErrorText(created);
    return Result::Error;
  }
  const DWORD waited = ::WaitForSingleObject(handle, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    // Abandoned: its holder ended without releasing it; the lock is free now.
    const std::lock_guard<std::mutex> guard(heldMutex);
    heldNames.insert(object);
    held = std::make_unique<WinLockFile>(handle, object);
    return Result::Taken;
  }
  const DWORD code = ::GetLastError();
  ::CloseHandle(handle);
  if (waited == WAIT_TIMEOUT) return Result::Busy;
  message = "cannot lock " + object + ": " + ErrorText(code);
  return Result::Error;
}

std::string LockFile::Place() {
  return std::string(kPrefix) + "*";
}

std::string LockFile::Where(const std::string& folder, const std::string& name) {
  // A folder given (tests) names a separate set of locks; an object name has no '\'.
  std::string object = kPrefix;
  for (char c : folder) object += c == '\\' ? '/' : c;
  if (!folder.empty()) object += '/';
  return object + name;
}

}  // namespace fleet
