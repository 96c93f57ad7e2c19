#pragma once
// The server's own view of one HTTP exchange, so that the request handlers stay free of the network layer.
#include <string>

namespace zv::devserver {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as received
  std::string authorization;
  std::string device_id;  // the X-Device-ID header
  std::string body;
  std::string client;  // the peer's IP address, for the limits that apply per client
};

struct HttpResponse {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string location;  // for redirects
  // A long poll that has no outcome yet: the network layer asks again until the hold time is over.
  bool hold = false;
};

}  // namespace zv::devserver
