#pragma once
// relaybridge serving HTTP on a free loopback port, and curl (Debian's binary) to talk to it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BridgeProcess.h"

namespace bridgetest {

// The configuration text: an [http] section listening on a free loopback port with these
// extra lines, no [mqtt] (no broker), then one section per controller on 127.0.0.1.
std::string HttpConfigText(const std::string& httpExtra,
                           const std::vector<SimController>& controllers);

// The built relaybridge from this configuration, once it listens.
class HttpBridge {
 public:
  explicit HttpBridge(const std::string& configText);
  // The bridge's URL for a path ("/controllers"); https:// when tls.
  std::string Url(const std::string& path, bool tls = false) const;
  int Port() const { return port_; }
  BridgeProcess& Process() { return *process_; }

 private:
  std::unique_ptr<BridgeProcess> process_;
  int port_ = 0;
};

struct CurlReply {
  int exitCode = -1;                           // curl's own: 0 when it got an answer
  int status = 0;                              // the HTTP status, 0 without an answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string err;
};

// curl -sS -i with these arguments (method, data, URL, ...), bounded at 30 s.
CurlReply Curl(const std::vector<std::string>& args);

// A user line for a users file: "name:" and the password's hash as mkpasswd (SHA-512)
// makes it.
std::string UserLine(const std::string& name, const std::string& password);

}  // namespace bridgetest
