#include "tools/control_plane/control_plane_server.h"

#include "tools/control_plane/control_plane.h"
#include "tools/control_plane/development_ca.h"
#include "tools/control_plane/server_certificate.h"
#include "tools/control_plane/state_folder.h"
#include "tools/control_plane/tls_listener.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace orbiq::control_plane {

namespace {

constexpr std::chrono::seconds longestStart{10};

std::vector<std::string> distinctIps(const std::vector<ListenAddress>& addresses) {
  std::vector<std::string> ips;
  for (const ListenAddress& address : addresses) {
    if (std::find(ips.begin(), ips.end(), address.ip) == ips.end()) ips.push_back(address.ip);
  }
  return ips;
}

// Runs on the listener's thread, whose signal mask the connection threads inherit:
// a client hanging up mid-answer must fail the write, not kill the process.
void acceptConnections(TlsListener& listener) {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
  listener.listen_after_bind();
}

}  // namespace

struct ControlPlaneServer::Running {
  explicit Running(const std::filesystem::path& stateFolder) : controlPlane(stateFolder) {}

  std::string caCertificatePem;
  ServerCertificate serverCertificate;
  std::vector<ListenAddress> addresses;
  ControlPlane controlPlane;
  std::vector<std::unique_ptr<TlsListener>> listeners;
  std::vector<std::thread> threads;

  ~Running() { stop(); }

  void stop() {
    controlPlane.beginShutdown();
    for (const auto& listener : listeners) listener->stop();
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }
};

ControlPlaneServer::ControlPlaneServer(ServerOptions options) {
  if (options.addresses.empty()) throw std::invalid_argument("the control plane needs an address to listen on");
  ensureStateFolder(options.stateFolder);
  const DevelopmentCa authority = DevelopmentCa::loadOrCreate(options.stateFolder);
  ServerCertificate issued = issueServerCertificate(authority, options.dnsNames, distinctIps(options.addresses));
  writeServerCertificate(issued, options.stateFolder);

  auto running = std::make_unique<Running>(options.stateFolder);
  running->caCertificatePem = authority.certificatePem();
  running->serverCertificate = std::move(issued);
  // All addresses are bound before any is served, so a failure leaves nothing running.
  for (ListenAddress address : options.addresses) {
    auto listener = std::make_unique<TlsListener>(running->controlPlane, *running->serverCertificate.certificate,
                                                  *running->serverCertificate.key);
    address.port = listener->bind(address);
    running->addresses.push_back(address);
    running->listeners.push_back(std::move(listener));
  }
  for (const auto& listener : running->listeners) {
    running->threads.emplace_back(acceptConnections, std::ref(*listener));
  }
  // The library cannot stop a listener that has not started running yet.
  const auto deadline = std::chrono::steady_clock::now() + longestStart;
  for (const auto& listener : running->listeners) {
    while (!listener->is_running()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("a listener did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  running_ = std::move(running);
}

ControlPlaneServer::~ControlPlaneServer() = default;

const std::vector<ListenAddress>& ControlPlaneServer::listenAddresses() const { return running_->addresses; }

const std::string& ControlPlaneServer::caCertificatePem() const { return running_->caCertificatePem; }

void ControlPlaneServer::stop() { running_->stop(); }

}  // namespace orbiq::control_plane
