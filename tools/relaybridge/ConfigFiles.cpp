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
  // As ssh and the broker do: a secret every user can read is worth a warning (a group
  // may read it: that is how a service's group is often given the file).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IRWXO) != 0) {
    read.warning = "warning: the password file " + path + " can be read by every user (mode " +
                   Octal(st.st_mode) + "); chmod o-rwx it";
  }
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

}  // namespace relaybridge
