// What kind of fault a round failed on, so that a monitor can tell a center that
// is down from a check code that is wrong without reading the cause's words.
#pragma once

#include <string_view>

enum class TFailureKind {
  None,
  Network,   // the center could not be reached, or took the connection and did not answer in time
  Refused,   // the center did not take a batch (an answer other than "OK")
  Login,     // the center refused the login: the group identifier or the check code
  Database,  // the library database: no connection, no DataChange table, a statement that failed
  Center,    // the center's settings or answers: no address, an error status, a login without a token
};

// "network", "refused", "login", "database", "center"; empty for None.
constexpr std::string_view FailureKindName(TFailureKind kind) {
  switch (kind) {
    case TFailureKind::Network: return "network";
    case TFailureKind::Refused: return "refused";
    case TFailureKind::Login: return "login";
    case TFailureKind::Database: return "database";
    case TFailureKind::Center: return "center";
    case TFailureKind::None: break;
  }
  return {};
}

// The same as the program says it in Chinese.
constexpr std::string_view FailureKindText(TFailureKind kind) {
  switch (kind) {
    case TFailureKind::Network: return "网络（集群中心连不上或没有回答）";
    case TFailureKind::Refused: return "拒收（集群中心没有接受数据）";
    case TFailureKind::Login: return "登录（集群中心拒绝了本馆ID或校验码）";
    case TFailureKind::Database: return "数据库";
    case TFailureKind::Center: return "集群中心（地址、回答或令牌有误）";
    case TFailureKind::None: break;
  }
  return {};
}

// The kind named so; None for any other name.
constexpr TFailureKind FailureKindNamed(std::string_view name) {
  for (TFailureKind k : {TFailureKind::Network, TFailureKind::Refused, TFailureKind::Login, TFailureKind::Database,
                         TFailureKind::Center})
    if (FailureKindName(k) == name) return k;
  return TFailureKind::None;
}
