/*
 * Opens a verified TLS connection, sends given bytes unchanged and records what comes back until
 * the connection ends, then cuts such a recording into HTTP answers. exchangeRaw reports trouble
 * through the fields of its result: a failed connect or handshake leaves handshakeDone false and
 * received empty. Its received bytes are what splitAnswers takes, and the two share no state.
 */
#include "tools/control_plane/tests/test_client.h"

#include "tools/control_plane/openssl_pem.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <memory>

namespace orbiq::control_plane::testing {

namespace {

// Returns a connected socket that the caller must close, or -1. The receive timeout of 10 seconds
// keeps a silent server from blocking a later read for ever.
int connectTo(const ListenAddress& address) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval timeout{10, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(address.port);
  inet_pton(AF_INET, address.ip.c_str(), &target.sin_addr);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// ALPN wants each name preceded by its length in one byte: {"h2", "http/1.1"} becomes 2, "h2", 8,
// "http/1.1", 12 bytes in all. A name must therefore fit in 255 bytes.
std::string wireProtocols(const std::vector<std::string>& protocols) {
  std::string wire;
  for (const std::string& protocol : protocols) {
    wire += static_cast<char>(protocol.size());
    wire += protocol;
  }
  return wire;
}

}  // namespace

RawExchange exchangeRaw(const ListenAddress& address, const std::string& caPem, const std::string& serverName,
                        std::string_view bytes, const std::vector<std::string>& offeredProtocols) {
  RawExchange exchange;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  Certificate authority = certificateFromPem(caPem);
  X509_STORE_add_cert(SSL_CTX_get_cert_store(context.get()), authority.get());
  // With peer verification on, a certificate outside this authority or for another name makes
  // SSL_connect fail.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  const int socket = connectTo(address);
  if (socket < 0) return exchange;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), &SSL_free);
  SSL_set_fd(ssl.get(), socket);
  // SSL_set_tlsext_host_name() spelt out: the macro's C cast trips the warnings.
  SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(serverName.c_str()));
  SSL_set1_host(ssl.get(), serverName.c_str());
  const std::string protocols = wireProtocols(offeredProtocols);
  SSL_set_alpn_protos(ssl.get(), reinterpret_cast<const unsigned char*>(protocols.data()),
                      static_cast<unsigned>(protocols.size()));
  if (SSL_connect(ssl.get()) == 1) {
    exchange.handshakeDone = true;
    const unsigned char* chosen = nullptr;
    unsigned chosenLength = 0;
    SSL_get0_alpn_selected(ssl.get(), &chosen, &chosenLength);
    if (chosen != nullptr) exchange.protocol.assign(reinterpret_cast<const char*>(chosen), chosenLength);
    if (!bytes.empty()) SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
    char buffer[4096];
    for (;;) {
      const int count = SSL_read(ssl.get(), buffer, sizeof buffer);
      if (count <= 0) {
        // Zero return means the peer sent close_notify. A bare TCP close or a receive timeout
        // gives another error and leaves the flag false.
        exchange.closedCleanly = SSL_get_error(ssl.get(), count) == SSL_ERROR_ZERO_RETURN;
        break;
      }
      exchange.received.append(buffer, static_cast<std::size_t>(count));
    }
  }
  // SSL_set_fd does not hand over ownership of the socket, so it is closed separately, after the
  // SSL object that uses it is gone.
  ssl.reset();
  ::close(socket);
  return exchange;
}

std::vector<RawAnswer> splitAnswers(std::string_view received) {
  std::vector<RawAnswer> answers;
  while (!received.empty()) {
    const std::size_t headEnd = received.find("\r\n\r\n");
    // Bytes without a finished head are left out of the result.
    if (headEnd == std::string_view::npos) break;
    RawAnswer answer;
    const std::string_view head = received.substr(0, headEnd + 4);
    // "HTTP/1.1 200 OK"
    const std::string_view statusText = head.substr(9, 3);
    std::from_chars(statusText.data(), statusText.data() + statusText.size(), answer.status);
    answer.headers = headersInOrder(head);
    received.remove_prefix(head.size());
    // Without a Content-Length, everything left counts as this answer's body and the answer is
    // complete.
    std::size_t length = received.size();
    if (const auto declared = findHeader(answer.headers, "Content-Length")) length = std::stoul(*declared);
    // With 20 bytes declared and 16 received, complete is false, the body holds the 16 and the
    // loop ends.
    answer.complete = length <= received.size();
    answer.body = std::string(received.substr(0, length));
    received.remove_prefix(answer.body.size());
    answers.push_back(std::move(answer));
  }
  return answers;
}

}  // namespace orbiq::control_plane::testing
