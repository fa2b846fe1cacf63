// Windows half of the settings file access: the reads, and the file operations the save is
// written over. Names come in as the program's bytes (the ANSI code page, as the A
// functions read them); the paths the save passes between these operations are UTF-8 of
// the system's wide names, so that a link target of any name survives the trip.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#include <winioctl.h>
// After windows.h: the reparse point's layout.
#include <ntdef.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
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

std::wstring Decode(UINT codePage, const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length);
  return text;
}

// The user's name as the A functions read it.
std::wstring FromAnsi(const std::string& name) {
  return Decode(CP_ACP, name);
}

// A path of the save (UTF-8) as the system's wide name.
std::wstring Wide(const std::string& path) {
  return Decode(CP_UTF8, path);
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE OsHandle(const fs::File& file) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(file.Get()));
}

// A disk file, not a console, a printer port or a pipe.
bool IsDiskFile(const fs::File& file) {
  return ::GetFileType(OsHandle(file)) == FILE_TYPE_DISK;
}

std::wstring WideDirectoryOf(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/:");
  if (cut == std::wstring::npos) return {};
  return path.substr(0, cut + 1);
}

// The path a symbolic link names, as a name to open: a relative link is taken from the
// link's own folder, an absolute one from its NT form.
std::optional<std::wstring> LinkTarget(HANDLE link, const std::wstring& path) {
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    return std::nullopt;
  }
  REPARSE_DATA_BUFFER data;
  std::memcpy(&data, buffer.data(), sizeof data);
  const auto& symlink = data.SymbolicLinkReparseBuffer;
  const std::size_t start = offsetof(REPARSE_DATA_BUFFER, SymbolicLinkReparseBuffer.PathBuffer) +
                            symlink.SubstituteNameOffset;
  if (start + symlink.SubstituteNameLength > got) {
    ::SetLastError(ERROR_INVALID_REPARSE_DATA);
    return std::nullopt;
  }
  std::wstring target(symlink.SubstituteNameLength / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buffer.data() + start, symlink.SubstituteNameLength);
  if ((symlink.Flags & SYMLINK_FLAG_RELATIVE) != 0) return WideDirectoryOf(path) + target;
  // In its Win32 form where it has one, so that a relative link further down the chain
  // can climb out of it with "..": "\??\C:\x" is "C:\x", "\??\UNC\s\x" is "\\s\x".
  if (target.rfind(L"\\??\\UNC\\", 0) == 0) return L"\\\\" + target.substr(8);
  if (target.size() >= 7 && target.rfind(L"\\??\\", 0) == 0 && target[5] == L':' &&
      target[6] == L'\\') {
    return target.substr(4);
  }
  if (target.rfind(L"\\??\\", 0) == 0) target[1] = L'\\';
  return target;
}

// The path of an open file as the system resolved it: under wine this also follows the
// Unix symbolic links it shows as plain files. Nothing when the system cannot name it
// with a drive letter.
std::optional<std::wstring> FinalPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

// A file's owner; nothing when the file system keeps none (FAT) or it cannot be read.
std::optional<std::vector<unsigned char>> Owner(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = Wide(path);
  if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned char>> sid;
  if (owner != nullptr && ::IsValidSid(owner)) {
    const auto* bytes = static_cast<const unsigned char*>(owner);
    sid.emplace(bytes, bytes + ::GetLengthSid(owner));
  }
  ::LocalFree(descriptor);
  return sid;
}

}  // namespace

namespace fs {

bool CloseDescriptor(int fd) {
  return ::_close(fd) == 0;
}

std::string DirectoryOf(const std::string& target) {
  // UTF-8: no byte of a multi-byte character is a separator.
  const std::size_t cut = target.find_last_of("\\/:");
  if (cut == std::string::npos) return ".";
  return target.substr(0, cut + 1);
}

std::string BaseOf(const std::string& target) {
  const std::size_t cut = target.find_last_of("\\/:");
  return cut == std::string::npos ? target : target.substr(cut + 1);
}

std::string Beside(const std::string& directory, const std::string& base) {
  if (directory.empty() || directory.back() == '\\' || directory.back() == '/' ||
      directory.back() == ':') {
    return directory + base;
  }
  return directory + "\\" + base;
}

std::string SaveTarget(const std::string& file) {
  std::wstring path = FromAnsi(file);
  // Windows itself gives up after 63 links in a row.
  for (int hop = 0; hop < 63; ++hop) {
    const Handle link(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
        nullptr));
    if (link.get() == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Utf8(path);
      ThrowCreate(file, SystemReason(error));
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool isLink =
        ::GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
    if (!isLink) return Utf8(FinalPath(link.get()).value_or(path));
    const std::optional<std::wstring> next = LinkTarget(link.get(), path);
    if (!next) ThrowCreate(file, SystemReason(::GetLastError()));
    path = *next;
  }
  ThrowCreate(file, SystemReason(ERROR_CANT_RESOLVE_FILENAME));
}

std::optional<File> OpenExisting(const std::string& file, const std::string& target) {
  const std::wstring name = Wide(target);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ThrowCreate(file, Reason(EISDIR));
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ThrowCreate(file, SystemReason(ERROR_ACCESS_DENIED));
  }
  int raw = -1;
  const errno_t opened = ::_wsopen_s(&raw, name.c_str(), _O_WRONLY | _O_BINARY, _SH_DENYNO, 0);
  if (opened != 0) {
    if (opened == ENOENT) return std::nullopt;
    ThrowCreate(file, Reason(opened));
  }
  std::optional<File> existing(std::in_place, raw);
  if (!IsDiskFile(*existing)) ThrowCreate(file, kNotRegularFileReason);
  return existing;
}

bool HasOtherLinks(const File& file) {
  // The standard information needs no access right of its own.
  FILE_STANDARD_INFO info{};
  return ::GetFileInformationByHandleEx(OsHandle(file), FileStandardInfo, &info, sizeof info) &&
         info.NumberOfLinks > 1;
}

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = Wide(Beside(directory, "*"));
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(Utf8(found.cFileName));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

long long CurrentProcessId() {
  return static_cast<long long>(::GetCurrentProcessId());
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

void RemoveFile(const std::string& path) {
  ::DeleteFileW(Wide(path).c_str());
}

std::optional<File> CreateNew(const std::string& path, bool, bool& nameTaken, std::string& reason) {
  // Denied to everyone else until it is closed; its access list comes from the folder,
  // as a replacement's does from the file it replaces.
  int raw = -1;
  const errno_t error =
      ::_wsopen_s(&raw, Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW,
                  _S_IREAD | _S_IWRITE);
  if (error == 0) return std::optional<File>(std::in_place, raw);
  nameTaken = error == EEXIST;
  reason = Reason(error);
  return std::nullopt;
}

// ReplaceFileW keeps the old file's creation time, access list (DACL) and streams, but
// its documentation does not promise the owner: the new file has the owner Windows gives
// the files this process creates. So the owners are compared first; when they differ
// the file is written in place and keeps its owner, as on POSIX. The attributes (hidden,
// system, not indexed) are given here too, not left to ReplaceFileW: wine's keeps none.
bool TakeOldIdentity(File& temp, const std::string& tempPath, File&, const std::string& oldPath) {
  const std::optional<std::vector<unsigned char>> oldOwner = Owner(oldPath);
  const std::optional<std::vector<unsigned char>> newOwner = Owner(tempPath);
  if (oldOwner && newOwner && *oldOwner != *newOwner) return false;
  WIN32_FILE_ATTRIBUTE_DATA old{};
  if (!::GetFileAttributesExW(Wide(oldPath).c_str(), GetFileExInfoStandard, &old)) return false;
  FILE_BASIC_INFO basic{};
  basic.CreationTime.LowPart = old.ftCreationTime.dwLowDateTime;
  basic.CreationTime.HighPart = static_cast<LONG>(old.ftCreationTime.dwHighDateTime);
  // A changed file is to be archived again.
  basic.FileAttributes = (old.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
                         FILE_ATTRIBUTE_ARCHIVE;
  // Best effort, like the mode on POSIX: ReplaceFileW merges them again on Windows.
  (void)::SetFileInformationByHandle(OsHandle(temp), FileBasicInfo, &basic, sizeof basic);
  return true;
}

bool Reserve(File& file, std::size_t size) {
  const long long now = ::_filelengthi64(file.Get());
  if (now < 0 || static_cast<unsigned long long>(now) >= size) return true;
  // A smaller allocation would cut the file: only ever grown here.
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (::SetFileInformationByHandle(OsHandle(file), FileAllocationInfo, &allocation,
                                   sizeof allocation)) {
    return true;
  }
  // A file system that cannot reserve space is no refusal: only "no room" is.
  const DWORD error = ::GetLastError();
  return error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
}

bool WriteAll(File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = bytes.size() > 65536 ? 65536u : static_cast<unsigned>(bytes.size());
    const int n = ::_write(file.Get(), bytes.data(), chunk);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Truncate(File& file, std::size_t size) {
  return ::_chsize_s(file.Get(), static_cast<long long>(size)) == 0;
}

bool Flush(File& file) {
  // FlushFileBuffers through the C runtime; ReplaceFileW has no write-through of its own.
  return ::_commit(file.Get()) == 0;
}

std::string Replace(const std::string& temp, const std::string& target, bool replacing,
                    bool& keepTemp) {
  // Full paths: wine's ReplaceFileW fails on a bare name.
  const auto full = [](const std::string& path) {
    const std::wstring name = Wide(path);
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) return name;
    buffer.resize(length);
    return buffer;
  };
  const std::wstring from = full(temp);
  const std::wstring to = full(target);
  const DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (!replacing) {
    if (::MoveFileExW(from.c_str(), to.c_str(), moveFlags)) return {};
    return SystemReason(::GetLastError());
  }
  if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr, 0, nullptr, nullptr)) return {};
  const DWORD error = ::GetLastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // Half-way: the old file has left the name, the new content is still in the temporary
    // file. Moved there it is the saved file; otherwise it is the only copy and stays.
    if (::MoveFileExW(from.c_str(), to.c_str(), moveFlags)) return {};
    keepTemp = true;
  }
  return SystemReason(error);
}

}  // namespace fs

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
  fs::File fd(raw);
  if (!IsDiskFile(fd)) ThrowOpen(file, kNotRegularFileReason);
  const long long size = ::_filelengthi64(fd.Get());
  if (size > static_cast<long long>(kMaxFileBytes)) ThrowOpen(file, Reason(EFBIG));
  std::string bytes;
  if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  for (;;) {
    const int n = ::_read(fd.Get(), buffer, sizeof buffer);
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

std::string ExecutablePath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      throw std::runtime_error("GetModuleFileNameA failed: " + std::to_string(::GetLastError()));
    }
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace settings
