/*
 * Carries the bytes of one HTTP connection over TLS, waiting on the socket with poll before it
 * reads or writes. While a request head is being read, a copy of its raw bytes is kept in head_ up
 * to the blank line. For each request, startRequestHead has to run before the first read, or the
 * previous head stays in place. Once dropped_ is set, reads and writes fail at once.
 */
#include "tools/control_plane/tls_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace orbiq::control_plane {

namespace {

void describeAddress(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
    port = ntohs(ipv4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text);
    port = ntohs(ipv6.sin6_port);
  }
  ip = text;
}

// OpenSSL takes an int length, so larger sizes are cut to INT_MAX and the caller gets a short
// count.
int chunkSize(size_t size) { return static_cast<int>(std::min<size_t>(size, INT_MAX)); }

}  // namespace

TlsConnection::TlsConnection(int socket, SSL& ssl, std::chrono::milliseconds readTimeout,
                             std::chrono::milliseconds writeTimeout)
    : socket_(socket), ssl_(ssl), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

bool TlsConnection::waitFor(short events, std::chrono::milliseconds timeout) const {
  pollfd descriptor{socket_, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&descriptor, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Bytes already decrypted inside the SSL object are invisible to poll, so they are asked for
// first; otherwise a read could wait although data is there.
bool TlsConnection::is_readable() const { return SSL_pending(&ssl_) > 0 || waitFor(POLLIN, readTimeout_); }

bool TlsConnection::is_writable() const { return !dropped_ && waitFor(POLLOUT, writeTimeout_); }

ssize_t TlsConnection::read(char* buffer, size_t size) {
  if (dropped_ || !is_readable()) return -1;
  const int count = SSL_read(&ssl_, buffer, chunkSize(size));
  // A proper TLS close reads as 0, the end of the stream; other failures give -1.
  if (count <= 0) return SSL_get_error(&ssl_, count) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  if (keepingHead_) {
    // The blank line may be split between reads. If 40 bytes end in "\r\n\r", the search starts at
    // 37 and finds the end once "\n" arrives.
    const std::size_t searchFrom = head_.size() < 3 ? 0 : head_.size() - 3;
    head_.append(buffer, static_cast<std::size_t>(count));
    if (const std::size_t end = head_.find("\r\n\r\n", searchFrom); end != std::string::npos) {
      // Body bytes from the same read are cut from the copy but still reach the caller's buffer.
      head_.resize(end + 4);
      keepingHead_ = false;
    }
  }
  return count;
}

ssize_t TlsConnection::write(const char* data, size_t size) {
  if (!is_writable()) return -1;
  const int count = SSL_write(&ssl_, data, chunkSize(size));
  return count > 0 ? count : -1;
}

void TlsConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) describeAddress(address, ip, port);
}

void TlsConnection::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) describeAddress(address, ip, port);
}

bool TlsConnection::waitForRequest(std::chrono::milliseconds idleTime, const std::function<bool()>& stillWanted) const {
  using namespace std::chrono;
  // Short slices, so that a server being stopped does not wait out every idle client.
  constexpr milliseconds slice{50};
  const auto deadline = steady_clock::now() + idleTime;
  while (stillWanted()) {
    if (SSL_pending(&ssl_) > 0) return true;
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds::zero()) return false;
    // An idle time of 120 ms is waited in slices of 50, 50 and about 20, with stillWanted asked
    // before each.
    if (waitFor(POLLIN, std::min(left, slice))) return true;
  }
  return false;
}

void TlsConnection::startRequestHead() {
  head_.clear();
  keepingHead_ = true;
}

bool TlsConnection::readExactly(std::string& into, std::size_t count) {
  char buffer[4096];
  while (count > 0) {
    // Asks for no more than is still missing, so bytes after the count stay unread. On failure,
    // into keeps what had arrived.
    const ssize_t got = read(buffer, std::min(count, sizeof buffer));
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace orbiq::control_plane
