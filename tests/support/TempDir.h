#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it
// when the owner goes. With kEnter it is also the current directory meanwhile, so bare file
// names land in it the way the program's do; a child process is pointed at Path() instead.

#include <string>
#include <vector>

namespace support {

// A file's bytes; "" when it cannot be read.
std::string ReadBytes(const std::string& path);
// Replaces a file's bytes; throws when that fails.
void WriteBytes(const std::string& path, const std::string& bytes);
// A file of the data shared by the test programs (tests/support/data).
std::string SharedData(const std::string& name);

class TempDir {
 public:
  enum Mode { kStay, kEnter };

  explicit TempDir(Mode mode = kStay);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, symbolic links resolved.
  const std::string& Path() const { return path_; }
  // The absolute path of a name inside the directory.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const;
  // The file's bytes; "" when it cannot be read.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names in the directory, sorted (to catch leftover temporary files).
  std::vector<std::string> Names() const;

  // Makes the name unusable as a file even for root: a directory stands in its way.
  void BlockFile(const std::string& name) const;
  void UnblockFile(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;  // the current directory to go back to (kEnter), else ""
};

}  // namespace support
