#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <string>

namespace orbiq::control_plane {

// One accepted TLS connection as the stream cpp-httplib reads requests from
// and writes answers to. Unlike the library's own stream it keeps the bytes
// of each request head, since the parsed headers lose their order, and it can
// be dropped: nothing more is sent and the socket closes without a TLS close.
class TlsConnection final : public httplib::Stream {
 public:
  TlsConnection(int socket, SSL& ssl, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* buffer, size_t size) override;
  ssize_t write(const char* data, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

  // True when a request has started arriving within the idle time; gives up
  // early once stillWanted returns false.
  bool waitForRequest(std::chrono::milliseconds idleTime, const std::function<bool()>& stillWanted) const;

  // Keeps what is read from here on, up to the blank line ending the head.
  void startRequestHead();
  // The kept head ("GET / HTTP/1.1\r\nHost: ...\r\n\r\n") once cpp-httplib has parsed it.
  const std::string& requestHead() const { return head_; }

  // Reads exactly that many bytes; false on end of stream or timeout.
  bool readExactly(std::string& into, std::size_t count);

  void drop() { dropped_ = true; }
  bool dropped() const { return dropped_; }

  SSL& ssl() const { return ssl_; }

 private:
  bool waitFor(short events, std::chrono::milliseconds timeout) const;

  int socket_;
  SSL& ssl_;
  std::chrono::milliseconds readTimeout_;
  std::chrono::milliseconds writeTimeout_;
  std::string head_;
  bool keepingHead_ = false;
  bool dropped_ = false;
};

}  // namespace orbiq::control_plane
