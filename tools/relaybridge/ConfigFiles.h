#pragma once
// The files the [mqtt] section names (password_file, ca_file), checked before anything
// else uses them: only a regular file of at most 16 MiB is read (a FIFO, a device or a
// directory is refused at once, never opened in a way that could block), and a CA file
// must hold a certificate the TLS library can load.

#include <string>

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

}  // namespace relaybridge
