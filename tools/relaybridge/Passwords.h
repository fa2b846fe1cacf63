#pragma once
// Passwords checked against crypt(3) hashes (libcrypt: SHA-512 "$6$", yescrypt "$y$", ...),
// as mkpasswd and openssl passwd make them.

#include <array>
#include <cstddef>
#include <deque>
#include <set>
#include <string>

namespace relaybridge {

// The hash names a method and salt this system's crypt(3) can check against.
bool HashUsable(const std::string& hash);
// The password hashes to the hash; compared in constant time.
bool PasswordMatches(const std::string& password, const std::string& hash);

// PasswordMatches with the matches remembered for the process's life: a hash takes
// milliseconds on purpose, and the checks run on the bridge's one loop. Each entry is the
// SHA-256 of the user, the password and the stored hash (never the password itself), so a
// different hash for the user would not match an entry; at most kSize, the oldest
// forgotten first. A wrong password is never remembered and pays the hash every time.
class PasswordCache {
 public:
  static constexpr std::size_t kSize = 64;
  bool Matches(const std::string& user, const std::string& password, const std::string& hash);
  std::size_t Size() const { return known_.size(); }

 private:
  using Key = std::array<unsigned char, 32>;
  std::set<Key> known_;
  std::deque<Key> order_;
};

}  // namespace relaybridge
