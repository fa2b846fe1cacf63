#include "settings/SaveTempName.h"

#include <random>

namespace settings {

namespace {

std::string Prefix(const std::string& base) {
  return "." + base + ".tmp.";
}

// Lower case only: names that differ only in case are one file on Windows.
std::string RandomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string suffix(8, ' ');
  for (char& c : suffix) c = kChars[pick(engine)];
  return suffix;
}

}  // namespace

std::string SaveTempName(const std::string& base, long long pid) {
  return Prefix(base) + std::to_string(pid) + "." + RandomSuffix();
}

std::optional<long long> SaveTempOwner(const std::string& base, const std::string& name) {
  const std::string prefix = Prefix(base);
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  long long pid = 0;
  std::size_t i = prefix.size();
  const std::size_t digitsStart = i;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    if (i - digitsStart >= 18) return std::nullopt;
    pid = pid * 10 + (name[i] - '0');
  }
  if (i == digitsStart || i + 1 >= name.size() || name[i] != '.' || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace settings
