#pragma once
// The eight settings-file operations. Each loads the whole file, does one lookup or one
// change, and saves the whole file when it changed it. Nothing is cached.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace settings {

// A file that cannot be opened, created or written. The message is the one the user sees;
// the file's full path and the system's reason are kept apart too, for callers that word
// the failure their own way (both empty when a write fails part-way).
class SettingsFileError : public std::runtime_error {
 public:
  explicit SettingsFileError(const std::string& message, std::string fullPath = {},
                             std::string reason = {})
      : std::runtime_error(message), path_(std::move(fullPath)), reason_(std::move(reason)) {}

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

bool IniCreate(const std::string& file);
bool IniValueExists(const std::string& file, const std::string& section, const std::string& key);
std::string IniReadString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& defaultValue);
std::int32_t IniReadInteger(const std::string& file, const std::string& section,
                            const std::string& key, std::int32_t defaultValue);
bool IniReadBool(const std::string& file, const std::string& section, const std::string& key,
                 bool defaultValue);
bool IniWriteString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);
bool IniWriteInteger(const std::string& file, const std::string& section, const std::string& key,
                     std::int32_t value);
bool IniWriteBool(const std::string& file, const std::string& section, const std::string& key,
                  bool value);

}  // namespace settings
