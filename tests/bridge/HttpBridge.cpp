#include "HttpBridge.h"
#include "support/FileWatch.h"

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace bridgetest {

using namespace std::chrono_literals;

std::string HttpConfigText(const std::string& httpExtra,
                           const std::vector<SimController>& controllers) {
  std::string text = "[http]\nlisten=127.0.0.1:0\n" + httpExtra;
  for (const SimController& c : controllers) {
    text +=
        "\n[" + c.name + "]\naddress=127.0.0.1\nport=" + std::to_string(c.port) + "\n" + c.extra;
  }
  return text;
}

HttpBridge::HttpBridge(const std::string& configText)
    : process_(std::make_unique<BridgeProcess>(configText)) {
  // The port it took is in its log once it listens: "listening for HTTP on ADDRESS:PORT, ...".
  // Woken by each write to the log; a bridge that stopped instead ends the wait too.
  std::size_t comma = std::string::npos;
  std::string log;
  support::WaitForFiles(
      {process_->LogPath()},
      [&] {
        log = process_->Log();
        const std::size_t at = log.find("listening for HTTP");
        comma = at == std::string::npos ? at : log.find(',', at);
        return comma != std::string::npos || log.find("stopped") != std::string::npos ||
               log.find("cannot") != std::string::npos;
      },
      30s);
  if (comma == std::string::npos) throw std::runtime_error("the bridge did not listen: " + log);
  port_ = std::stoi(log.substr(log.rfind(':', comma) + 1));
}

std::string HttpBridge::Url(const std::string& path, bool tls) const {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

CurlReply Curl(const std::vector<std::string>& args) {
  testsupport::ProcessSetup setup;
  setup.argv = {"/usr/bin/curl", "-sS", "-i", "--max-time", "30", "--noproxy", "*"};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.closedStdin = true;
  const testsupport::RunResult run = testsupport::Run(setup, 40000ms);
  CurlReply reply;
  reply.exitCode = run.exitCode;
  reply.err = run.err;
  std::string rest = run.out;
  // An interim 100 Continue comes before the answer: the last head counts.
  while (rest.rfind("HTTP/", 0) == 0) {
    const std::size_t headEnd = rest.find("\r\n\r\n");
    if (headEnd == std::string::npos) break;
    const std::string head = rest.substr(0, headEnd);
    rest = rest.substr(headEnd + 4);
    reply.status = std::stoi(head.substr(head.find(' ') + 1));
    if (reply.status == 100) continue;
    reply.headers.clear();
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos) {
      const std::size_t next = head.find("\r\n", line + 2);
      const std::string text =
          head.substr(line + 2, next == std::string::npos ? next : next - line - 2);
      const std::size_t colon = text.find(':');
      if (colon != std::string::npos) {
        std::string name = text.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = text.substr(text.find_first_not_of(' ', colon + 1));
      }
      line = next;
    }
    break;
  }
  reply.body = rest;
  return reply;
}

std::string UserLine(const std::string& name, const std::string& password) {
  testsupport::ProcessSetup setup;
  setup.argv = {"/usr/bin/mkpasswd", "--method=sha-512", password};
  setup.closedStdin = true;
  const testsupport::RunResult run = testsupport::Run(setup);
  if (run.exitCode != 0) throw std::runtime_error("mkpasswd failed: " + run.err);
  std::string hash = run.out;
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return name + ":" + hash + "\n";
}

}  // namespace bridgetest
