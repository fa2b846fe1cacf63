#pragma once
// One HTTP request as the bridge's thread sees it, and the answer it gives. The server
// reads the request and checks its credentials; the HTTP front end decides the answer.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace relaybridge {

struct HttpRequest {
  std::uint64_t id = 0;  // the server's, to answer it by
  std::string method;
  std::string path;  // unescaped, without the query
  std::string body;
  bool credentials = false;         // an Authorization header came
  std::optional<std::string> user;  // the user whose password matched
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

}  // namespace relaybridge
