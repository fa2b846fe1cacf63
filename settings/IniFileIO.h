#pragma once
// Whole-file reads and writes of the settings file, with the errors the user sees.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings/IniU.h"

namespace settings {

// The largest settings file that is read: far above any real one (a few dozen short
// lines), low enough that a name pointing at an endless or huge source cannot exhaust
// memory. A larger file is an open error.
inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// The file's full path as shown in error messages (relative names resolved against the
// current directory).
std::string FullPath(const std::string& file);

// The file's bytes, or nothing when the file does not exist. Throws SettingsFileError
// (an open error) when it exists but cannot be read, is not a regular file (a FIFO or a
// device is never opened in a way that could block), or is larger than kMaxFileBytes.
std::optional<std::string> LoadFileBytes(const std::string& file);

// True when a regular file of that name exists.
bool FileExists(const std::string& file);

// Creates an empty file unless one exists already; an existing file is never touched.
// Through a symbolic link, the link's target is created.
void CreateEmptyFile(const std::string& file);

// Replaces the file's content. Only a regular file is ever replaced, and only when its own
// permission (on Windows: its read-only attribute) lets this process write it. Through a
// symbolic link the link's target is written (created when missing). The new bytes
// normally go to a temporary file beside the target that is flushed to disk, given what
// the old file had (owner and mode on POSIX, attributes on Windows), and put in its place
// in one step, so a failed save leaves the old content whole. The file is written in
// place instead, and flushed, when it has further hard links, when no temporary file can
// be made beside it, or when the temporary file cannot take the old owner. Temporary files
// left by a process that died in a save are removed.
void SaveFileBytes(const std::string& file, std::string_view bytes);

// Checks, without writing anything, what a save of the file would find before it writes:
// throws the save's own error when the file at the end of its link chain is not a regular
// file, cannot be opened for writing by this process, or the chain cannot be resolved.
// False when there is no file there (a save would create one). The file's bytes, owner,
// mode and times stay as they were, and no temporary file is made.
bool CheckSaveable(const std::string& file);

// The three messages of a failed access.
std::string OpenErrorMessage(const std::string& file, const std::string& reason);
std::string CreateErrorMessage(const std::string& file, const std::string& reason);
std::string WriteErrorMessage();

// The errors as thrown, each with its message above.
SettingsFileError OpenError(const std::string& file, const std::string& reason);
SettingsFileError CreateError(const std::string& file, const std::string& reason);
SettingsFileError WriteError();

// The reason given when the name is something other than a regular file or a directory
// (a FIFO, a device, a socket): the system has no error of its own for it.
inline constexpr const char* kNotRegularFileReason = "Not a regular file";

}  // namespace settings
