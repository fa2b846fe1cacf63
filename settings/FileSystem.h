#pragma once
// What each system does its own way in the settings file's save: the few file operations
// that SaveFile.cpp's one algorithm is written over. Internal to settings/; one
// implementation per system (FileSystemPosix.cpp, FileSystemWin.cpp).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings::fs {

// The paths these operations return and take (targets, directories, temporary names) are
// in the system's own form: the bytes on POSIX, UTF-8 of the wide names on Windows. `file`
// is always the name as the program was given it, for the messages.

// An open file (a C runtime descriptor on every system), closed when destroyed.
// Closes a descriptor the system's way; false when the close failed.
bool CloseDescriptor(int fd);

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File& operator=(File&&) = delete;
  ~File() {
    if (fd_ >= 0) CloseDescriptor(fd_);
  }
  int Get() const { return fd_; }
  // Closes now; false when the close failed (the last buffered write, say).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return CloseDescriptor(fd);
  }

 private:
  int fd_;
};

// The name a save writes: at the end of the chain of symbolic links that starts at `file`,
// the last link's target, which need not exist yet (a dangling link gets its file). Throws
// the create error naming `file` when the chain cannot be followed (a loop, say).
std::string SaveTarget(const std::string& file);

// The directory part of a target ("." for a bare name) and its last component.
std::string DirectoryOf(const std::string& target);
std::string BaseOf(const std::string& target);
// The name `base` in `directory`.
std::string Beside(const std::string& directory, const std::string& base);

// The existing file at `target`, opened for writing without changing it: the proof that
// its own permission (on Windows: its read-only attribute) lets this process write it,
// and the way to write it in place. Nothing when no file is there. Throws the create
// error naming `file` when the name is not a regular file or cannot be opened for writing.
std::optional<File> OpenExisting(const std::string& file, const std::string& target);

// True when the file has names besides this one (hard links).
bool HasOtherLinks(const File& file);

// The names in a directory; empty when it cannot be listed.
std::vector<std::string> DirectoryNames(const std::string& directory);

long long CurrentProcessId();
// True only when no process of that id runs any more.
bool ProcessGone(long long pid);

// Removes a file by name, as far as it can; a file still open cannot be removed on Windows.
void RemoveFile(const std::string& path);

// Creates `path`, which must not exist yet. `privateUntilOwned`: only its owner may read it
// until it takes the old file's owner and mode (TakeOldIdentity). On failure: nothing, and
// `reason` says why (`nameTaken` when the name exists already).
std::optional<File> CreateNew(const std::string& path, bool privateUntilOwned, bool& nameTaken,
                              std::string& reason);

// Gives a new file what the old one had that its replacement would lose: on POSIX the owner
// and mode, on Windows the attributes. False when that cannot be done (the save then
// writes in place, which keeps everything).
bool TakeOldIdentity(File& temp, const std::string& tempPath, File& old,
                     const std::string& oldPath);

// Takes the disk space for `size` bytes before anything is overwritten; false when the
// disk (or quota) has no room for them. A system with no way to ask answers true.
bool Reserve(File& file, std::size_t size);

// Writes all bytes at the current position; false on any failure.
bool WriteAll(File& file, std::string_view bytes);
bool Truncate(File& file, std::size_t size);
// Pushes the file's content to the disk itself.
bool Flush(File& file);

// Puts the closed temporary file in the place of `target` in one step. `replacing`: a
// file is there now (opened and closed again by this save). Returns why it failed, empty
// when it succeeded. `keepTemp` is set when a replacement failed half-way and the
// temporary file holds the only copy of the content: it must not be removed then.
std::string Replace(const std::string& temp, const std::string& target, bool replacing,
                    bool& keepTemp);

}  // namespace settings::fs
