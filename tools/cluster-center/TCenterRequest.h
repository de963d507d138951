// One request that the local cluster center received, as it arrived.
#pragma once

#include <map>
#include <string>

struct TCenterRequest {
  std::string Method;
  std::string Path;    // decoded, as the server routed it
  std::string Target;  // path and query exactly as sent, percent-encoding included
  std::multimap<std::string, std::string> Params;  // query parameters, decoded
  std::multimap<std::string, std::string> Headers;
  std::string Body;

  std::string Param(const std::string& name) const {
    auto it = Params.find(name);
    return it == Params.end() ? std::string() : it->second;
  }
  std::string Header(const std::string& name) const;
};
