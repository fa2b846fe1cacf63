#include "tools/relaybridge/Passwords.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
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

bool PasswordCache::Matches(const std::string& user, const std::string& password,
                            const std::string& hash) {
  // Each part with its length first: no two triples give the same bytes.
  std::string material;
  for (const std::string* part : {&user, &password, &hash}) {
    material += std::to_string(part->size()) + ":" + *part;
  }
  Key key{};
  unsigned int size = 0;
  const bool digested =
      EVP_Digest(material.data(), material.size(), key.data(), &size, EVP_sha256(), nullptr) == 1 &&
      size == key.size();
  OPENSSL_cleanse(material.data(), material.size());
  if (!digested) throw std::runtime_error("SHA-256 failed");
  if (known_.count(key) != 0) return true;
  if (!PasswordMatches(password, hash)) return false;
  if (order_.size() >= kSize) {
    known_.erase(order_.front());
    order_.pop_front();
  }
  known_.insert(key);
  order_.push_back(key);
  return true;
}

}  // namespace relaybridge
