// The bytes of the configuration and the files it names: each refusal comes at once, with
// exit 2 and a message naming the file, before the bridge connects anywhere.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "BridgeFixture.h"

namespace bridgetest {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

// A self-signed certificate in PEM, as a CA file holds it.
std::string SelfSignedPem() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("relaybridge test CA"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, cert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(out);
  X509_free(cert);
  EVP_PKEY_free(key);
  return pem;
}

class ConfigFilesTest : public ::testing::Test {
 protected:
  std::string Mqtt() const {
    return "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker_.port()) + "\n";
  }

  // The process ended by itself (no hang), with 2 and one line naming the file and cause.
  void ExpectRefused(const testsupport::RunResult& result, const std::string& message) {
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.err.rfind("relaybridge: /", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("/controllers.ini: " + message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.find("  "), std::string::npos) << result.err;
  }

  Broker broker_;
};

TEST_F(ConfigFilesTest, BytesThatAreNotTextAndAConfigurationWithoutControllersAreRefused) {
  const std::string rack = "[rack1]\naddress=127.0.0.1\n";
  const struct {
    std::string text;
    std::string message;  // after "FILE: "
  } cases[] = {
      // A NUL used to end the file there: [mqtt] vanished, and with it every entity.
      {rack + "name1=pump\0\n"s + Mqtt(), "line 3: a NUL byte"},
      {Mqtt() + rack + "name1=\xC3\x28\n", "line 6: bytes that are not UTF-8"},
      // Only [mqtt]: the bridge would start with nothing and clear what it published.
      {Mqtt(), "no controllers"},
      {Mqtt() + "\n; [rack1] is gone\n", "no controllers"},
      {Mqtt() + rack + "[Rack1]\naddress=127.0.0.2\n", "line 6: [Rack1] repeats [rack1] of line 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ExpectRefused(RunBridge(c.text), c.message);
  }
  EXPECT_EQ(broker_.Log().find("New client connected"), std::string::npos) << broker_.Log();
}

TEST_F(ConfigFilesTest, PasswordAndCaFilesMustBeRegularFilesOfSaneSize) {
  support::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.Path("folder").c_str(), 0700), 0);
  // 300 MB that take no room on the disk.
  dir.Write("huge", "secret\n");
  ASSERT_EQ(::truncate(dir.Path("huge").c_str(), 300'000'000), 0);
  dir.Write("empty-line", "\nsecret\n");
  dir.Write("text.pem", "not a certificate\n");
  dir.Write("empty.pem", "");
  dir.Write("broken.pem", "-----BEGIN CERTIFICATE-----\nMIIB!!!!\n-----END CERTIFICATE-----\n");
  const std::string rack = "\n[rack1]\naddress=127.0.0.1\n";
  const struct {
    const char* key;
    std::string path;
    std::string message;  // after "FILE: [mqtt] KEY: "
  } cases[] = {
      {"password_file", dir.Path("fifo"),
       "cannot read " + dir.Path("fifo") + ": Not a regular file"},
      {"password_file", dir.Path("folder"),
       "cannot read " + dir.Path("folder") + ": Is a directory"},
      {"password_file", "/dev/zero", "cannot read /dev/zero: Not a regular file"},
      {"password_file", dir.Path("huge"), "cannot read " + dir.Path("huge") + ": File too large"},
      {"password_file", dir.Path("missing"),
       "cannot read " + dir.Path("missing") + ": No such file or directory"},
      {"password_file", dir.Path("empty-line"), dir.Path("empty-line") + " holds no password"},
      {"ca_file", dir.Path("fifo"), "cannot read " + dir.Path("fifo") + ": Not a regular file"},
      {"ca_file", dir.Path("folder"), "cannot read " + dir.Path("folder") + ": Is a directory"},
      {"ca_file", "/dev/zero", "cannot read /dev/zero: Not a regular file"},
      {"ca_file", dir.Path("huge"), "cannot read " + dir.Path("huge") + ": File too large"},
      {"ca_file", dir.Path("text.pem"), dir.Path("text.pem") + " holds no certificate"},
      {"ca_file", dir.Path("empty.pem"), dir.Path("empty.pem") + " holds no certificate"},
      {"ca_file", dir.Path("broken.pem"),
       dir.Path("broken.pem") + " is not a PEM certificate file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.path);
    const std::string extra = std::string(c.key) == "password_file" ? "username=me\n" : "";
    const testsupport::RunResult result =
        RunBridge(Mqtt() + extra + c.key + "=" + c.path + "\n" + rack);
    ExpectRefused(result, "[mqtt] " + std::string(c.key) + ": " + c.message);
  }
  EXPECT_EQ(broker_.Log().find("New client connected"), std::string::npos) << broker_.Log();
}

TEST_F(ConfigFilesTest, ACertificateIsACaFileAndAPasswordOthersCanReadIsWarnedAbout) {
  support::TempDir dir;
  dir.Write("ca.pem", "# the test's own CA\n" + SelfSignedPem());
  dir.Write("open.txt", "secret\n");
  dir.Write("group.txt", "secret\n");
  ASSERT_EQ(::chmod(dir.Path("open.txt").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.Path("group.txt").c_str(), 0640), 0);
  const struct {
    std::string password;
    bool warned;
  } cases[] = {{dir.Path("open.txt"), true}, {dir.Path("group.txt"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    BridgeProcess bridge(Mqtt() + "ca_file=" + dir.Path("ca.pem") +
                         "\nusername=me\npassword_file=" + c.password +
                         "\n\n[rack1]\naddress=127.0.0.1\n");
    // Started: it tries the broker (which speaks no TLS), and says how.
    EXPECT_TRUE(bridge.WaitForLog("TLS with", 5000ms)) << bridge.Log();
    const std::string log = bridge.Log();
    EXPECT_NE(log.find("TLS with " + dir.Path("ca.pem")), std::string::npos) << log;
    EXPECT_EQ(log.find("warning:") != std::string::npos, c.warned) << log;
    if (c.warned) {
      EXPECT_NE(log.find("relaybridge: warning: the password file " + c.password +
                         " can be read by every user (mode 0644); chmod o-rwx it\n"),
                std::string::npos)
          << log;
    }
    EXPECT_EQ(bridge.Stop(), 0) << bridge.Log();
  }
}

}  // namespace
}  // namespace bridgetest
