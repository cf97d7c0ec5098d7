#pragma once

#include <memory>
#include <string>

namespace nexgate::testing {
class NetworkNamespace;
}

namespace orbiq::account::testing {

// A private network namespace whose loopback drops every TCP segment sent to
// one address, as a host behind a firewall that drops SYNs: a connection
// attempt there waits until its own limit, unlike a refused port. Root only.
class HandshakeDroppingNetwork {
 public:
  // Empty when this machine allows it, else why not.
  static std::string unavailableReason();

  explicit HandshakeDroppingNetwork(const std::string& droppedAddress);
  ~HandshakeDroppingNetwork();
  HandshakeDroppingNetwork(const HandshakeDroppingNetwork&) = delete;
  HandshakeDroppingNetwork& operator=(const HandshakeDroppingNetwork&) = delete;

  // Empty once the namespace and its rule stand.
  const std::string& failure() const { return failure_; }

  // Runs work with the calling thread inside the namespace, then brings the
  // thread back. Threads and sockets made meanwhile (a server's listeners, the
  // transport's engine) stay inside.
  template <typename Work>
  auto inside(Work work) -> decltype(work()) {
    enter();
    try {
      auto result = work();
      leave();
      return result;
    } catch (...) {
      leave();
      throw;
    }
  }

 private:
  void enter();
  void leave();

  std::unique_ptr<nexgate::testing::NetworkNamespace> namespace_;
  std::string failure_;
  int home_ = -1;  // the calling thread's own namespace while inside
};

}  // namespace orbiq::account::testing
