// Windows half of the settings file access.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "settings/IniFileIO.h"
#include "settings/SaveTempName.h"

namespace settings {

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

std::string SystemReason(DWORD error) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length != 0 ? std::string(text, length) : std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.pop_back();
  return reason;
}

[[noreturn]] void ThrowOpen(const std::string& file, const std::string& reason) {
  throw OpenError(file, reason);
}

[[noreturn]] void ThrowCreate(const std::string& file, const std::string& reason) {
  throw CreateError(file, reason);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::_close(fd_);
  }
  int get() const { return fd_; }
  HANDLE handle() const { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)); }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::_close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = bytes.size() > 65536 ? 65536u : static_cast<unsigned>(bytes.size());
    const int n = ::_write(fd, bytes.data(), chunk);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A disk file, not a console, a printer port or a pipe.
bool IsDiskFile(const Fd& fd) {
  return ::GetFileType(fd.handle()) == FILE_TYPE_DISK;
}

// The existing file opened for writing without changing it: the proof that it may be
// written (the read-only attribute refuses this open), and the way to write it in place.
std::optional<Fd> OpenExisting(const std::string& file) {
  const DWORD attributes = ::GetFileAttributesA(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ThrowCreate(file, Reason(EISDIR));
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ThrowCreate(file, SystemReason(ERROR_ACCESS_DENIED));
  }
  int raw = -1;
  const errno_t opened = ::_sopen_s(&raw, file.c_str(), _O_WRONLY | _O_BINARY, _SH_DENYNO, 0);
  if (opened != 0) {
    if (opened == ENOENT) return std::nullopt;
    ThrowCreate(file, Reason(opened));
  }
  Fd fd(raw);
  if (!IsDiskFile(fd)) ThrowCreate(file, kNotRegularFileReason);
  return fd;
}

bool HasOtherLinks(const Fd& fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(fd.handle(), &info) != 0 && info.nNumberOfLinks > 1;
}

// The save without a temporary file: the new bytes over the old, the length cut, flushed.
void WriteInPlace(Fd& fd, std::string_view bytes) {
  if (::_lseeki64(fd.get(), 0, SEEK_SET) != 0 || !WriteAll(fd.get(), bytes) ||
      ::_chsize_s(fd.get(), static_cast<long long>(bytes.size())) != 0 ||
      ::_commit(fd.get()) != 0 || !fd.Close()) {
    throw WriteError();
  }
}

bool ProcessGone(long long pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

// Removes the temporary files that saves of the file left when their process died.
void RemoveDeadTempFiles(const std::string& prefix, const std::string& base) {
  WIN32_FIND_DATAA found{};
  HANDLE search = ::FindFirstFileA((prefix + "." + base + ".tmp.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::optional<long long> owner = SaveTempOwner(base, found.cFileName);
    if (owner && ProcessGone(*owner)) ::DeleteFileA((prefix + found.cFileName).c_str());
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
}

}  // namespace

std::string FullPath(const std::string& file) {
  char buffer[MAX_PATH * 4];
  const DWORD length = ::GetFullPathNameA(file.c_str(), sizeof buffer, buffer, nullptr);
  if (length == 0 || length >= sizeof buffer) return file;
  return std::string(buffer, length);
}

std::optional<std::string> LoadFileBytes(const std::string& file) {
  const DWORD attributes = ::GetFileAttributesA(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ThrowOpen(file, Reason(EISDIR));
  }
  int raw = -1;
  // Others may read the file while it is loaded, but not write it.
  const errno_t opened = ::_sopen_s(&raw, file.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
  if (opened != 0) {
    if (opened == ENOENT) return std::nullopt;
    ThrowOpen(file, Reason(opened));
  }
  Fd fd(raw);
  if (!IsDiskFile(fd)) ThrowOpen(file, kNotRegularFileReason);
  const long long size = ::_filelengthi64(fd.get());
  if (size > static_cast<long long>(kMaxFileBytes)) ThrowOpen(file, Reason(EFBIG));
  std::string bytes;
  if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  for (;;) {
    const int n = ::_read(fd.get(), buffer, sizeof buffer);
    if (n < 0) ThrowOpen(file, Reason(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxFileBytes) ThrowOpen(file, Reason(EFBIG));
  }
  return bytes;
}

bool FileExists(const std::string& file) {
  const DWORD attributes = ::GetFileAttributesA(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void CreateEmptyFile(const std::string& file) {
  int raw = -1;
  const errno_t opened = ::_sopen_s(&raw, file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                    _SH_DENYRW, _S_IREAD | _S_IWRITE);
  if (opened != 0) {
    if (opened == EEXIST) return;
    ThrowCreate(file, Reason(opened));
  }
  Fd fd(raw);
  if (!fd.Close()) throw WriteError();
}

bool CheckSaveable(const std::string& file) {
  // The save's own first step: the read-only attribute, a directory or a device refuse it.
  return OpenExisting(file).has_value();
}

void SaveFileBytes(const std::string& file, std::string_view bytes) {
  const std::size_t cut = file.find_last_of("\\/:");
  const std::string prefix = cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
  const std::string base = cut == std::string::npos ? file : file.substr(cut + 1);
  std::optional<Fd> existing = OpenExisting(file);
  RemoveDeadTempFiles(prefix, base);

  // A replacement would split the links: the others would keep the old content.
  if (existing && HasOtherLinks(*existing)) return WriteInPlace(*existing, bytes);

  std::string temp;
  int raw = -1;
  errno_t error = EEXIST;
  for (int attempt = 0; attempt < 100 && raw < 0 && error == EEXIST; ++attempt) {
    temp = prefix + SaveTempName(base, static_cast<long long>(::GetCurrentProcessId()));
    error = ::_sopen_s(&raw, temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW,
                       _S_IREAD | _S_IWRITE);
    if (error != 0) raw = -1;
  }
  if (raw < 0) {
    // No temporary file beside it, but the file itself may be written: in place.
    if (existing) return WriteInPlace(*existing, bytes);
    ThrowCreate(file, Reason(error));
  }
  Fd fd(raw);
  // The file must not be open here when it is replaced.
  existing.reset();

  // Closed before any removal: a file still open without delete sharing cannot be removed,
  // and a full disk would leave the temporary file behind.
  const bool written = WriteAll(fd.get(), bytes) && ::_commit(fd.get()) == 0;
  if (!fd.Close() || !written) {
    ::_unlink(temp.c_str());
    throw WriteError();
  }
  if (!::MoveFileExA(temp.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD failure = ::GetLastError();
    ::_unlink(temp.c_str());
    ThrowCreate(file, SystemReason(failure));
  }
}

}  // namespace settings
