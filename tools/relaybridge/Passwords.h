#pragma once
// Passwords checked against crypt(3) hashes (libcrypt: SHA-512 "$6$", yescrypt "$y$", ...),
// as mkpasswd and openssl passwd make them.

#include <string>

namespace relaybridge {

// The hash names a method and salt this system's crypt(3) can check against.
bool HashUsable(const std::string& hash);
// The password hashes to the hash; compared in constant time.
bool PasswordMatches(const std::string& password, const std::string& hash);

}  // namespace relaybridge
