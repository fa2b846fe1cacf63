// Who may use the bridge's HTTP API: credentials from a users file of crypt(3) hashes,
// reads open to all when asked, a read-only bridge, HTTPS; and the configurations that
// must not start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "HttpBridge.h"

namespace bridgetest {
namespace {

class HttpAccessTest : public ::testing::Test {
 protected:
  // A users file with alice (mkpasswd's SHA-512) and bob (openssl passwd -6), mode 0600.
  std::string UsersFile() {
    testsupport::ProcessSetup openssl;
    openssl.argv = {"/usr/bin/openssl", "passwd", "-6", "bob-secret"};
    openssl.closedStdin = true;
    const testsupport::RunResult bob = testsupport::Run(openssl);
    EXPECT_EQ(bob.exitCode, 0) << bob.err;
    dir_.Write("users",
               "# who may switch\n" + UserLine("alice", "alice-secret") + "\nbob:" + bob.out);
    ::chmod(dir_.Path("users").c_str(), 0600);
    return dir_.Path("users");
  }

  std::string Config(const std::string& httpExtra) {
    return HttpConfigText(httpExtra, {{"rack1", sim_.port(), ""}});
  }

  support::TempDir dir_;
  testsupport::SimProcess sim_{{"--outputs", "0x01"}};
};

const std::string kValue = "/controllers/rack1/relay/1/value";

struct AccessCase {
  std::string what;
  std::vector<std::string> args;  // before the URL
  int status;
};

void Expect(HttpBridge& bridge, const std::vector<AccessCase>& cases, const std::string& path) {
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back(bridge.Url(path));
    const CurlReply reply = Curl(args);
    ASSERT_EQ(reply.exitCode, 0) << reply.err;
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 401) {
      EXPECT_EQ(reply.headers.at("www-authenticate"), "Basic realm=\"relaybridge\"");
    }
  }
}

TEST_F(HttpAccessTest, CredentialsAreCheckedAgainstTheUsersFile) {
  HttpBridge bridge(Config("users_file=" + UsersFile() + "\n"));
  const std::vector<std::string> put = {"-X", "PUT", "--data", "1"};
  const auto with = [&](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  Expect(bridge,
         {
             {"get without credentials", {}, 401},
             {"get, wrong password", {"-u", "alice:bob-secret"}, 401},
             {"get, unknown user", {"-u", "carol:alice-secret"}, 401},
             {"get, empty password", {"-u", "alice:"}, 401},
             {"get as alice (mkpasswd)", {"-u", "alice:alice-secret"}, 200},
             {"get as bob (openssl passwd -6)", {"-u", "bob:bob-secret"}, 200},
             {"put without credentials", put, 401},
             {"put, wrong password", with(put, {"-u", "bob:alice-secret"}), 401},
             {"put as bob", with(put, {"-u", "bob:bob-secret"}), 200},
         },
         kValue);
  // Before any credentials, nothing about what exists.
  Expect(bridge, {{"unknown controller without credentials", {}, 401}},
         "/controllers/rack9/relay/1/value");
  Expect(bridge, {{"the list without credentials", {}, 401}}, "/controllers");
  // Only bob's put was written.
  const std::vector<std::string> requests = sim_.Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "VEDOVIZ11"), 1);
}

TEST_F(HttpAccessTest, AnonymousReadOpensReadsOnly) {
  HttpBridge bridge(Config("users_file=" + UsersFile() + "\nanonymous_read=1\n"));
  Expect(bridge,
         {
             {"get without credentials", {}, 200},
             {"get, wrong password", {"-u", "alice:wrong"}, 401},
             {"put without credentials", {"-X", "PUT", "--data", "0"}, 401},
             {"put as alice", {"-X", "PUT", "--data", "0", "-u", "alice:alice-secret"}, 200},
         },
         kValue);
  Expect(bridge, {{"the list without credentials", {}, 200}}, "/controllers");
  Expect(bridge, {{"a cycle without credentials", {"-X", "POST"}, 401}},
         "/controllers/rack1/relay/1/cycle");
}

TEST_F(HttpAccessTest, ReadOnlyRefusesEveryWrite) {
  HttpBridge bridge(Config("read_only=1\n"));
  Expect(bridge,
         {
             {"get", {}, 200},
             {"put", {"-X", "PUT", "--data", "0"}, 403},
         },
         kValue);
  Expect(bridge, {{"cycle", {"-X", "POST"}, 403}}, "/controllers/rack1/relay/1/cycle");
  EXPECT_EQ(Curl({"-X", "PUT", "--data", "0", bridge.Url(kValue)}).body,
            "this bridge's HTTP interface is read-only (read_only=1)\n");
  EXPECT_NE(sim_.Command("status").find("outputs 0x01"), std::string::npos);
}

TEST_F(HttpAccessTest, HttpsWithTheConfiguredCertificate) {
  testsupport::ProcessSetup openssl;
  openssl.argv = {"/usr/bin/openssl",
                  "req",
                  "-x509",
                  "-newkey",
                  "rsa:2048",
                  "-nodes",
                  "-keyout",
                  dir_.Path("key.pem"),
                  "-out",
                  dir_.Path("cert.pem"),
                  "-days",
                  "1",
                  "-subj",
                  "/CN=127.0.0.1",
                  "-addext",
                  "subjectAltName=IP:127.0.0.1"};
  openssl.closedStdin = true;
  const testsupport::RunResult made = testsupport::Run(openssl, std::chrono::seconds(60));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  HttpBridge bridge(Config("users_file=" + UsersFile() + "\ncert_file=" + dir_.Path("cert.pem") +
                           "\nkey_file=" + dir_.Path("key.pem") + "\ntimeout=1\n"));
  const std::string url = bridge.Url(kValue, true);
  const CurlReply good = Curl({"--cacert", dir_.Path("cert.pem"), "-u", "alice:alice-secret", url});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.status, 200);
  EXPECT_EQ(good.body, "1");
  const CurlReply wrong = Curl({"--cacert", dir_.Path("cert.pem"), "-u", "alice:x", url});
  EXPECT_EQ(wrong.status, 401);
  // Without the certificate curl does not trust it (60); plain HTTP gets no answer.
  EXPECT_EQ(Curl({url}).exitCode, 60);
  EXPECT_NE(Curl({bridge.Url(kValue)}).exitCode, 0);
  EXPECT_NE(bridge.Process().Log().find("listening for HTTPS"), std::string::npos);
  // A request too slow for the timeout: closed, without the 408 plain HTTP would get (it
  // cannot go through the TLS session), and the server goes on.
  const CurlReply slow =
      Curl({"--cacert", dir_.Path("cert.pem"), "-u", "alice:alice-secret", "-X", "PUT",
            "--limit-rate", "1", "--data-binary", std::string(30, '1'), url});
  EXPECT_NE(slow.exitCode, 0);
  EXPECT_EQ(slow.status, 0) << slow.err;
  EXPECT_EQ(Curl({"--cacert", dir_.Path("cert.pem"), "-u", "alice:alice-secret", url}).body, "1");
}

TEST_F(HttpAccessTest, UnsafeOrBrokenConfigurationsDoNotStart) {
  dir_.Write("cert.pem", "not a certificate\n");
  dir_.Write("bad-users", "alice:plain-text-password\n");
  const std::string rack = "\n[rack1]\naddress=127.0.0.1\nport=" + std::to_string(sim_.port());
  const struct {
    std::string what;
    std::string text;
    std::string expected;  // after "FILE: "
  } cases[] = {
      {"open to the network without users", "[http]\nlisten=0.0.0.0:0\n" + rack,
       "[http] listen: 0.0.0.0:0 is reachable from other machines: give users_file"},
      {"listen without a port", "[http]\nlisten=127.0.0.1\n" + rack, "[http] listen: must be"},
      {"listen with a name", "[http]\nlisten=localhost:80\n" + rack, "[http] listen: must be"},
      {"listen past 65535", "[http]\nlisten=127.0.0.1:65536\n" + rack, "[http] listen: must be"},
      {"a flag that is not 0 or 1", "[http]\nread_only=yes\n" + rack,
       "[http] read_only: must be 0 or 1"},
      {"an unknown key", "[http]\nport=80\n" + rack, "[http] port: unknown key"},
      {"a controller's key", "[http]\nname1=pump\n" + rack, "[http] name1: unknown key"},
      {"a missing users file", "[http]\nusers_file=" + dir_.Path("none") + "\n" + rack,
       "[http] users_file: cannot read"},
      {"a users file of a folder", "[http]\nusers_file=" + dir_.Path() + "\n" + rack,
       "[http] users_file: cannot read"},
      {"a password that is no hash", "[http]\nusers_file=" + dir_.Path("bad-users") + "\n" + rack,
       "[http] users_file: " + dir_.Path("bad-users") + ": line 1: the hash of alice is not one"},
      {"a certificate without a key", "[http]\ncert_file=" + dir_.Path("cert.pem") + "\n" + rack,
       "[http] key_file: HTTPS needs both"},
      {"a certificate that is none",
       "[http]\ncert_file=" + dir_.Path("cert.pem") + "\nkey_file=" + dir_.Path("cert.pem") + "\n" +
           rack,
       "[http] cert_file: "},
      {"an interval out of range", "[http]\ninterval=0\n" + rack,
       "[http] interval: must be a whole number of seconds from 1 to 86400"},
      {"an interval in both sections", "[mqtt]\ninterval=2\n[http]\ninterval=3\n" + rack,
       "[http] interval: is set in [mqtt] as well"},
      {"a controller named http", "[http]\naddress=127.0.0.1\n" + rack,
       "line 1: [http] is relaybridge's HTTP section, so 'http' cannot name a controller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testsupport::RunResult result = RunBridge(c.text);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("/controllers.ini: " + c.expected), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

TEST_F(HttpAccessTest, ABridgeWithoutABrokerTakesItsPollIntervalFromTheHttpSection) {
  HttpBridge bridge(Config("interval=7\n"));
  EXPECT_NE(bridge.Process().Log().find(", polling every 7 s"), std::string::npos)
      << bridge.Process().Log();
}

TEST_F(HttpAccessTest, CredentialsInClearOffLoopbackAreWarnedAbout) {
  // An address of the documentation range, which no interface here has: the warning comes
  // with the configuration, then the listen fails (exit 1) and nothing ever listens off
  // loopback.
  const testsupport::RunResult result =
      RunBridge("[http]\nlisten=192.0.2.1:0\nusers_file=" + UsersFile() +
                "\n\n[rack1]\naddress=127.0.0.1\nport=" + std::to_string(sim_.port()) + "\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("relaybridge: warning: [http] listens on 192.0.2.1:0 without HTTPS: "
                            "passwords cross the network in clear"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("relaybridge: cannot run: cannot listen for HTTP on 192.0.2.1:0: "),
            std::string::npos)
      << result.err;
}

TEST(HttpSectionTest, RelayctlSkipsTheBridgesSectionsAndRefusesAControllerSoNamed) {
  support::TempDir dir;
  const struct {
    std::string file;
    std::string text;
    int exitCode;
    std::string said;  // on stdout when 0, else on stderr
  } cases[] = {
      {"ok.ini", "[http]\nlisten=127.0.0.1:8480\n\n[rack1]\naddress=127.0.0.1\nname2=pump\n", 0,
       "pump"},
      {"named.ini", "[rack1]\naddress=127.0.0.1\n\n[HTTP]\naddress=127.0.0.2\n", 2,
       "named.ini: line 4: [HTTP] is relaybridge's HTTP section, so 'http' cannot name a "
       "controller (it has address=); rename the controller"},
      {"mqtt.ini", "[mqtt]\naddress=127.0.0.2\n\n[rack1]\naddress=127.0.0.1\n", 2,
       "mqtt.ini: line 1: [mqtt] is relaybridge's MQTT section, so 'mqtt' cannot name a "
       "controller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    dir.Write(c.file, c.text);
    testsupport::ProcessSetup setup;
    setup.closedStdin = true;
    setup.argv = {testsupport::RelayctlPath(), "--config", dir.Path(c.file), "names", "rack1"};
    const testsupport::RunResult run = testsupport::Run(setup);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string& said = c.exitCode == 0 ? run.out : run.err;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace bridgetest
