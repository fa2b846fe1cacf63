#include "tools/relaybridge/ConfigFiles.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>

#include "settings/IniFileIO.h"
#include "settings/IniU.h"
#include "tools/relaybridge/Passwords.h"

namespace relaybridge {

namespace {

// The file's bytes through the settings layer's checks (kind before opening, size bound);
// on failure, nothing and the reason in English.
std::optional<std::string> ReadChecked(const std::string& path, std::string& problem) {
  std::optional<std::string> bytes;
  try {
    bytes = settings::LoadFileBytes(path);
  } catch (const settings::SettingsFileError& e) {
    // The settings layer words its errors for the window; the reason is the system's.
    problem = "cannot read " + path + ": " + e.reason();
    return std::nullopt;
  }
  if (!bytes) problem = "cannot read " + path + ": No such file or directory";
  return bytes;
}

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// OpenSSL's reason for the last failure, or a fallback; the error queue is left empty.
std::string OpenSslReason(const char* fallback) {
  const unsigned long code = ERR_peek_last_error();
  std::string reason = code != 0 && ERR_reason_error_string(code) != nullptr
                           ? ERR_reason_error_string(code)
                           : fallback;
  ERR_clear_error();
  return reason;
}

// A secret every user can read is worth a warning, as ssh and the broker give (a group may
// read it: that is how a service's group is often given the file).
std::string OthersCanRead(const std::string& path, const char* what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IRWXO) != 0) {
    return std::string("warning: the ") + what + " " + path + " can be read by every user (mode " +
           Octal(st.st_mode) + "); chmod o-rwx it";
  }
  return {};
}

}  // namespace

PasswordRead ReadPasswordFile(const std::string& path) {
  PasswordRead read;
  std::optional<std::string> bytes = ReadChecked(path, read.problem);
  if (!bytes) return read;
  const std::size_t end = bytes->find_first_of("\r\n");
  if (end != std::string::npos) bytes->resize(end);
  if (bytes->empty()) {
    read.problem = path + " holds no password on its first line";
    return read;
  }
  read.password = std::move(*bytes);
  read.warning = OthersCanRead(path, "password file");
  return read;
}

std::string CaFileProblem(const std::string& path) {
  std::string problem;
  const std::optional<std::string> bytes = ReadChecked(path, problem);
  if (!bytes) return problem;
  if (bytes->size() > static_cast<std::size_t>(INT_MAX)) return path + " is too large";
  // The parser OpenSSL loads a CA file with (X509_load_cert_crl_file), on the bytes read.
  ERR_clear_error();
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size())), &BIO_free);
  if (!bio) return "cannot check " + path + ": out of memory";
  const std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> infos(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr),
      [](STACK_OF(X509_INFO) * s) { sk_X509_INFO_pop_free(s, X509_INFO_free); });
  if (!infos) {
    return path + " is not a PEM certificate file (" + OpenSslReason("unreadable") + ")";
  }
  ERR_clear_error();
  int certificates = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    if (sk_X509_INFO_value(infos.get(), i)->x509 != nullptr) ++certificates;
  }
  if (certificates == 0) {
    return path + " holds no certificate (a PEM file with -----BEGIN CERTIFICATE----- blocks)";
  }
  return {};
}

UsersRead ReadUsersFile(const std::string& path) {
  UsersRead read;
  const std::optional<std::string> bytes = ReadChecked(path, read.problem);
  if (!bytes) return read;
  std::vector<std::size_t> lines;  // each user's line
  std::size_t start = 0, number = 0;
  while (start < bytes->size()) {
    std::size_t end = bytes->find('\n', start);
    if (end == std::string::npos) end = bytes->size();
    std::string line = bytes->substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string at = path + ": line " + std::to_string(number) + ": ";
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos) {
      read.problem = at + "not user:hash";
      return read;
    }
    std::string name = line.substr(0, colon);
    std::string hash = line.substr(colon + 1);
    if (!HashUsable(hash)) {
      read.problem = at + "the hash of " + name +
                     " is not one this system's crypt(3) can check (make it with mkpasswd or "
                     "openssl passwd -6)";
      return read;
    }
    for (std::size_t i = 0; i < read.users.size(); ++i) {
      if (read.users[i].first == name) {
        read.problem = at + "the user " + name + " is given again (first on line " +
                       std::to_string(lines[i]) + ")";
        return read;
      }
    }
    read.users.emplace_back(std::move(name), std::move(hash));
    lines.push_back(number);
  }
  if (read.users.empty()) {
    read.problem = path + " names no user (lines user:hash)";
    return read;
  }
  read.warning = OthersCanRead(path, "users file");
  return read;
}

TlsRead ReadTlsFiles(const std::string& certPath, const std::string& keyPath) {
  TlsRead read;
  read.certProblem = true;
  if (std::string problem = CaFileProblem(certPath); !problem.empty()) {
    read.problem = std::move(problem);
    return read;
  }
  std::optional<std::string> cert = ReadChecked(certPath, read.problem);
  if (!cert) return read;
  read.certProblem = false;
  std::optional<std::string> key = ReadChecked(keyPath, read.problem);
  if (!key) return read;
  if (key->size() > static_cast<std::size_t>(INT_MAX)) {
    read.problem = keyPath + " is too large";
    return read;
  }
  ERR_clear_error();
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(key->data(), static_cast<int>(key->size())), &BIO_free);
  if (!bio) {
    read.problem = "cannot check " + keyPath + ": out of memory";
    return read;
  }
  EVP_PKEY* parsed = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (parsed == nullptr) {
    read.problem = keyPath + " is not a PEM private key without a passphrase (" +
                   OpenSslReason("unreadable") + ")";
    return read;
  }
  EVP_PKEY_free(parsed);
  ERR_clear_error();
  read.cert = std::move(*cert);
  read.key = std::move(*key);
  read.warning = OthersCanRead(keyPath, "private key");
  return read;
}

}  // namespace relaybridge
