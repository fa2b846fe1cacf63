#include "tools/relaybridge/Passwords.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace relaybridge {

namespace {

// crypt_rn's result for the phrase, or nothing when the hash is unusable. Its work area is
// large (tens of KiB): on the heap, one per call, so calls on several threads are safe.
std::optional<std::string> Hash(const std::string& phrase, const std::string& setting) {
  if (phrase.find('\0') != std::string::npos || setting.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  const auto data = std::make_unique<crypt_data>();
  const char* out =
      crypt_rn(phrase.c_str(), setting.c_str(), data.get(), static_cast<int>(sizeof *data));
  // Failure is a null (crypt_rn) or, from older libraries, a string starting with "*".
  if (out == nullptr || out[0] == '*') return std::nullopt;
  return std::string(out);
}

}  // namespace

bool HashUsable(const std::string& hash) {
  // A DES hash of 13 characters is a method too weak to accept; every other starts with "$".
  if (hash.empty() || hash[0] != '$') return false;
  const std::optional<std::string> again = Hash("", hash);
  return again.has_value();
}

bool PasswordMatches(const std::string& password, const std::string& hash) {
  const std::optional<std::string> computed = Hash(password, hash);
  return computed && computed->size() == hash.size() &&
         CRYPTO_memcmp(computed->data(), hash.data(), hash.size()) == 0;
}

}  // namespace relaybridge
