#pragma once
// A tiny HTTP/1.1 client for the benchmarks: one kept-alive TCP connection to 127.0.0.1,
// a request written whole, the answer read by its Content-Length. Enough for the bridge's
// and libmicrohttpd's answers, without a client library's start-up in the figures.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace bench {

struct HttpAnswer {
  int status = 0;  // 0: no answer (connection failed or closed, or too slow)
  std::string body;
};

class HttpClient {
 public:
  explicit HttpClient(int port) : port_(port) {}
  ~HttpClient() { Close(); }
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One request; connects (again) when needed. Each wait is bounded by timeout.
  HttpAnswer Send(const std::string& method, const std::string& path, const std::string& body,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // A kept-alive connection the server closed meanwhile (its idle timeout): a new one.
    if (fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      char byte = 0;
      if (::poll(&p, 1, 0) > 0 && ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) Close();
    }
    if (fd_ < 0 && !Connect()) return {};
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!body.empty() || method == "PUT" || method == "POST") {
      request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        Close();
        return {};
      }
      sent += static_cast<std::size_t>(n);
    }
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string in;
    std::size_t headEnd = std::string::npos;
    std::size_t length = 0;
    HttpAnswer answer;
    while (true) {
      if (headEnd == std::string::npos) {
        headEnd = in.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
          answer.status = std::atoi(in.c_str() + in.find(' ') + 1);
          const std::size_t at = Lower(in.substr(0, headEnd)).find("\r\ncontent-length:");
          if (at != std::string::npos) length = std::strtoul(in.c_str() + at + 17, nullptr, 10);
          headEnd += 4;
        }
      }
      if (headEnd != std::string::npos && in.size() >= headEnd + length) {
        answer.body = in.substr(headEnd, length);
        return answer;
      }
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[16384];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    Close();
    return {};
  }

 private:
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  }
  bool Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Close();
      return false;
    }
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int port_;
  int fd_ = -1;
};

}  // namespace bench
