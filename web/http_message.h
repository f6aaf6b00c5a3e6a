// A request as the web server received it, and the answer to it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace web {

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string peer;   // the client's address, without port
  std::string local;  // the address the request arrived on, without port

  // The header's value; empty when missing.
  std::string Header(const std::string& lower_name) const {
    const auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Response {
  int status = 200;
  std::string type;  // Content-Type
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

}  // namespace web
