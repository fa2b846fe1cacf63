// The settings file's crash-safe save, written once over the system's file operations
// (settings/FileSystem.h).
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "settings/FileSystem.h"
#include "settings/IniFileIO.h"
#include "settings/SaveTempName.h"

namespace settings {

namespace {

// Removes the temporary files that saves of the target left when their process died.
void RemoveDeadTempFiles(const std::string& directory, const std::string& base) {
  for (const std::string& name : fs::DirectoryNames(directory)) {
    const std::optional<long long> owner = SaveTempOwner(base, name);
    if (owner && fs::ProcessGone(*owner)) fs::RemoveFile(fs::Beside(directory, name));
  }
}

// The save without a temporary file: the new bytes over the old, then the length cut,
// then a flush. Space for a longer content is taken first where the system can, so that a
// full disk fails the save before any old byte is overwritten.
void WriteInPlace(fs::File& existing, std::string_view bytes) {
  if (!fs::Reserve(existing, bytes.size())) throw WriteError();
  if (!fs::WriteAll(existing, bytes) || !fs::Truncate(existing, bytes.size()) ||
      !fs::Flush(existing) || !existing.Close()) {
    throw WriteError();
  }
}

// The temporary file of one save: closed, then removed, unless the save got through.
class TempFile {
 public:
  TempFile(std::string path, fs::File file) : path_(std::move(path)), file_(std::move(file)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!keep_) {
      // Closed first: Windows does not remove a file that is still open.
      if (open_) file_.Close();
      fs::RemoveFile(path_);
    }
  }
  const std::string& Path() const { return path_; }
  fs::File& Handle() { return file_; }
  bool Close() {
    open_ = false;
    return file_.Close();
  }
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  fs::File file_;
  bool open_ = true;
  bool keep_ = false;
};

// A new temporary file beside the target; nothing when none can be made there, with the
// reason.
std::optional<TempFile> MakeTempFile(const std::string& directory, const std::string& base,
                                     bool replacing, std::string& reason) {
  bool nameTaken = true;
  for (int attempt = 0; attempt < 100 && nameTaken; ++attempt) {
    std::string path = fs::Beside(directory, SaveTempName(base, fs::CurrentProcessId()));
    nameTaken = false;
    if (std::optional<fs::File> file = fs::CreateNew(path, replacing, nameTaken, reason)) {
      return std::optional<TempFile>(std::in_place, std::move(path), std::move(*file));
    }
  }
  return std::nullopt;
}

}  // namespace

void CreateEmptyFile(const std::string& file) {
  bool nameTaken = false;
  std::string reason;
  std::optional<fs::File> created = fs::CreateNew(fs::SaveTarget(file), false, nameTaken, reason);
  if (!created) {
    // A file that appeared meanwhile is left as it is.
    if (nameTaken) return;
    throw CreateError(file, reason);
  }
  if (!created->Close()) throw WriteError();
}

bool CheckSaveable(const std::string& file) {
  // The save's own first steps: an open for writing changes nothing until something is
  // written, and a read-only directory is no refusal (the save then writes in place).
  return fs::OpenExisting(file, fs::SaveTarget(file)).has_value();
}

void SaveFileBytes(const std::string& file, std::string_view bytes) {
  const std::string target = fs::SaveTarget(file);
  const std::string directory = fs::DirectoryOf(target);
  const std::string base = fs::BaseOf(target);
  std::optional<fs::File> existing = fs::OpenExisting(file, target);
  RemoveDeadTempFiles(directory, base);

  // A replacement would split the links: the others would keep the old content.
  if (existing && fs::HasOtherLinks(*existing)) return WriteInPlace(*existing, bytes);

  std::string reason;
  std::optional<TempFile> temp = MakeTempFile(directory, base, existing.has_value(), reason);
  if (!temp) {
    // No temporary file beside it (a read-only directory, say), but the file itself may
    // be written: as the file's own permission allows, it is written in place.
    if (existing) return WriteInPlace(*existing, bytes);
    throw CreateError(file, reason);
  }
  if (existing) {
    if (!fs::TakeOldIdentity(temp->Handle(), temp->Path(), *existing, target)) {
      temp.reset();
      return WriteInPlace(*existing, bytes);
    }
    // Not open while it is replaced: Windows refuses to replace a file open without
    // delete sharing.
    if (!existing->Close()) throw WriteError();
  }

  if (!fs::WriteAll(temp->Handle(), bytes) || !fs::Flush(temp->Handle()) || !temp->Close()) {
    throw WriteError();
  }
  bool keepTemp = false;
  reason = fs::Replace(temp->Path(), target, existing.has_value(), keepTemp);
  if (!reason.empty()) {
    if (keepTemp) temp->Keep();
    throw CreateError(file, reason);
  }
  temp->Keep();
  // No flush of the directory: the file is whole before it takes the name, so after a
  // power loss the name holds the old or the new content either way. Syncing the
  // directory too would double the cost of each of the first run's forty saves.
}

}  // namespace settings
