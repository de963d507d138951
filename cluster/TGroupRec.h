// The one record of the cluster exchange: where the center is, who this library is
// there, and the token of the last login. The main thread writes it; the upload
// thread reads it, so every field is read and written under the record's lock.
#pragma once

#include <mutex>
#include <string>

class TGroupRec {
 public:
  // Center address; after LoadGroupSettings it ends with "/".
  std::string GroupUrl() const { return Get(FGroupUrl); }
  void SetGroupUrl(std::string v) { Set(FGroupUrl, std::move(v)); }
  // The library's group identifier.
  std::string GroupId() const { return Get(FGroupId); }
  void SetGroupId(std::string v) { Set(FGroupId, std::move(v)); }
  // The check code, in clear: it never leaves memory but in the login request.
  std::string GroupPw() const { return Get(FGroupPw); }
  void SetGroupPw(std::string v) { Set(FGroupPw, std::move(v)); }
  // The login token; empty while no login holds.
  std::string DynNum() const { return Get(FDynNum); }
  void SetDynNum(std::string v) { Set(FDynNum, std::move(v)); }

 private:
  std::string Get(const std::string& field) const {
    std::lock_guard guard(FLock);
    return field;
  }
  void Set(std::string& field, std::string v) {
    std::lock_guard guard(FLock);
    field = std::move(v);
  }

  mutable std::mutex FLock;
  std::string FGroupUrl, FGroupId, FGroupPw, FDynNum;
};

extern TGroupRec GroupRec;
