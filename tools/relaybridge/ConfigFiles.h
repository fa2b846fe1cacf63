#pragma once
// The files the [mqtt] and [http] sections name (password_file, ca_file, users_file,
// cert_file, key_file), checked before anything
// else uses them: only a regular file of at most 16 MiB is read (a FIFO, a device or a
// directory is refused at once, never opened in a way that could block), and a CA file
// must hold a certificate the TLS library can load.

#include <string>
#include <utility>
#include <vector>

namespace relaybridge {

struct PasswordRead {
  std::string password;  // the first line
  std::string problem;   // why the file cannot be used; empty when it can
  std::string warning;   // a risk worth a line in the log (others can read it); or empty
};

// The password on the file's first line (without its line end).
PasswordRead ReadPasswordFile(const std::string& path);

// Why the file cannot serve as the CA certificates for TLS; empty when it can: it must
// hold PEM certificates (at least one) and nothing OpenSSL refuses to load.
std::string CaFileProblem(const std::string& path);

struct UsersRead {
  std::vector<std::pair<std::string, std::string>> users;  // name, crypt(3) hash
  std::string problem;
  std::string warning;
};

// Lines "user:hash" (hashes as mkpasswd or openssl passwd -6 make them, of a method this
// system's crypt(3) knows); empty lines and lines starting with "#" are skipped. At least
// one user; a name given twice is an error naming both lines.
UsersRead ReadUsersFile(const std::string& path);

struct TlsRead {
  std::string cert, key;  // PEM
  std::string problem;
  bool certProblem = false;  // the problem is the certificate's (else the key's)
  std::string warning;       // a key others can read
};

// The server's certificate (PEM, at least one) and its private key (PEM).
TlsRead ReadTlsFiles(const std::string& certPath, const std::string& keyPath);

}  // namespace relaybridge
