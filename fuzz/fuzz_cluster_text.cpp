// Text that reaches shelfsync from outside: the center's answers, connection
// strings from DataSet.ini, stored check codes, URLs. None may crash a reader.
#include "ClusterExchange.h"
#include "db/TAdoConnection.h"
#include "http/THttpClient.h"
#include "secrets/Secrets.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      std::string reply;
      CutReply(text, reply);
      if (reply.size() > text.size()) __builtin_trap();
      break;
    }
    case 1:
      TAdoConnection::ParseConnectionString(text);
      try {
        TAdoConnection::OdbcConnectionString(text, "/nonexistent");
      } catch (const std::exception&) {
      }
      break;
    case 2:
      secrets::Unprotect(std::string(secrets::Prefix) + text);
      break;
    case 3:
      THttpClient::EncodeUrl(text, true);
      break;
  }
  return 0;
}
