#pragma once

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orbiq::account {

// Request headers in their order; names as given.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;  // the user agent is added by the transport
  std::string body;     // sent when not empty
};

// Status and headers of an answer; header names in lower case, repeated
// headers joined with ", ".
struct HttpResponseHead {
  int status = 0;
  std::map<std::string, std::string> headers;
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;
};

// Why no connection to a host could be made.
enum class UnreachableCause { httpsOnly, resolution, connection, tls };

std::string_view unreachableCauseName(UnreachableCause cause);

// No connection to the host could be made: the name did not resolve, no
// address accepted a connection, or the TLS handshake failed. Text form
// "HostUnreachable(<host>): <cause>".
class HostUnreachable : public std::runtime_error {
 public:
  HostUnreachable(std::string host, UnreachableCause cause, const std::string& detail);
  const std::string& host() const { return host_; }
  UnreachableCause cause() const { return cause_; }
  bool isTlsFailure() const { return cause_ == UnreachableCause::tls; }

 private:
  std::string host_;
  UnreachableCause cause_;
};

// The connection stood but the exchange failed: dropped, timed out, or a
// broken answer. The server may have acted on the request.
class TransferFailed : public std::runtime_error {
 public:
  enum class Kind { dropped, timeout, tooLarge };
  TransferFailed(Kind kind, const std::string& detail);
  Kind kind() const { return kind_; }
  std::string_view kindName() const;

 private:
  Kind kind_;
};

}  // namespace orbiq::account
