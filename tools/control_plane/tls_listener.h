#pragma once

#include "tools/control_plane/control_plane.h"
#include "tools/control_plane/listen_address.h"
#include "tools/control_plane/tls_connection.h"

#include <httplib.h>

#include <cstdint>

namespace orbiq::control_plane {

// cpp-httplib's HTTPS server for one address, answering every request through
// the shared control plane. It runs each connection itself (see
// process_and_close_socket) to keep request heads and to be able to drop.
class TlsListener final : public httplib::SSLServer {
 public:
  TlsListener(ControlPlane& controlPlane, X509& certificate, EVP_PKEY& key);
  ~TlsListener() override;

  TlsListener(const TlsListener&) = delete;
  TlsListener& operator=(const TlsListener&) = delete;

  // Binds and starts listening (port 0: any free port); connections wait in
  // the backlog until listen_after_bind() accepts them. Returns the port;
  // throws std::runtime_error when the address cannot be bound.
  std::uint16_t bind(const ListenAddress& address);

 private:
  bool process_and_close_socket(socket_t socket) override;
  void serve(TlsConnection& connection);
  void prepare(httplib::Request& request, TlsConnection& connection) const;
  void handle(const httplib::Request& request, httplib::Response& response);

  ControlPlane& controlPlane_;
};

}  // namespace orbiq::control_plane
