#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string SharedData(const std::string& name) {
  return ReadBytes(std::string(RELAY_SUPPORT_DATA) + "/" + name);
}

TempDir::TempDir(Mode mode) {
  std::string pattern = (fs::temp_directory_path() / "relaytest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(pattern).string();
  if (mode == kEnter) {
    previous_ = fs::current_path().string();
    fs::current_path(path_);
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!previous_.empty()) fs::current_path(previous_, ignored);
  // Give back the permissions a test took away from its directories, so the tree can be
  // removed. Links are left alone: chmod would change what they point to (/dev/zero, say).
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  WriteBytes(Path(name), bytes);
}

std::string TempDir::Read(const std::string& name) const {
  return ReadBytes(Path(name));
}

bool TempDir::Exists(const std::string& name) const {
  return fs::exists(Path(name));
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void TempDir::BlockFile(const std::string& name) const {
  fs::remove(Path(name));
  fs::create_directory(Path(name));
}

void TempDir::UnblockFile(const std::string& name) const {
  fs::remove(Path(name));
}

}  // namespace support
