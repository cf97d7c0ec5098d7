#pragma once

#include "tools/control_plane/listen_address.h"
#include "tools/control_plane/request_head.h"

#include <string>
#include <string_view>
#include <vector>

namespace orbiq::control_plane::testing {

// One TLS connection driven byte by byte, for what cpp-httplib's client
// cannot do: choose the order of headers and see exactly how a connection ends.
struct RawExchange {
  bool handshakeDone = false;
  std::string protocol;        // chosen by ALPN; empty for none
  std::string received;        // every byte before the connection ended
  bool closedCleanly = false;  // ended by a TLS close_notify rather than a bare TCP close
};

// Connects, verifies the server certificate for serverName against the CA,
// offers the ALPN protocols, sends the bytes and reads until the server closes.
RawExchange exchangeRaw(const ListenAddress& address, const std::string& caPem, const std::string& serverName,
                        std::string_view bytes, const std::vector<std::string>& offeredProtocols = {"http/1.1"});

struct RawAnswer {
  int status = 0;
  HeaderList headers;
  std::string body;
  bool complete = false;  // as long as its Content-Length says
};

// The answers in the received bytes, one after another.
std::vector<RawAnswer> splitAnswers(std::string_view received);

}  // namespace orbiq::control_plane::testing
