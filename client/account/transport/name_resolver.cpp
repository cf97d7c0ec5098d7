#include "client/account/transport/name_resolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "client/runtime/background_work.h"
#include "common/text.h"

namespace orbiq::account {
namespace {

std::vector<IpAddress> systemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &results);
  if (status == EAI_NONAME || status == EAI_NODATA) return {};
  if (status != 0) throw ResolutionFailed(std::string("system resolver: ") + ::gai_strerror(status));
  std::vector<IpAddress> addresses;
  for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
    if (auto address = IpAddress::fromSocketAddress(entry->ai_addr)) {
      if (std::find(addresses.begin(), addresses.end(), *address) == addresses.end()) addresses.push_back(*address);
    }
  }
  ::freeaddrinfo(results);
  return addresses;
}

}  // namespace

QCoro::Task<std::vector<IpAddress>> SystemResolver::lookup(std::string host, std::chrono::milliseconds budget) {
  std::function<std::vector<IpAddress>()> work = [host] { return systemLookup(host); };
  auto addresses = co_await runtime::runInBackground(std::move(work), std::min(limit_, budget));
  if (!addresses) throw ResolutionFailed("system resolver: timed out");
  co_return std::move(*addresses);
}

QCoro::Task<std::vector<IpAddress>> ResolverChain::lookup(std::string host, std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  std::optional<std::string> lastError;
  for (const auto& resolver : resolvers_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) throw ResolutionFailed("name resolution: timed out");
    try {
      std::vector<IpAddress> addresses = co_await resolver->lookup(host, left);
      if (!addresses.empty()) co_return addresses;
    } catch (const std::exception& error) {
      lastError = error.what();
    }
  }
  throw ResolutionFailed(lastError.value_or("no address for host"));
}

void FixedResolver::add(std::string host, std::vector<IpAddress> addresses) {
  entries_.emplace_back(toLowerAscii(host), std::move(addresses));
}

QCoro::Task<std::vector<IpAddress>> FixedResolver::lookup(std::string host, std::chrono::milliseconds) {
  const std::string wanted = toLowerAscii(host);
  for (const auto& [name, addresses] : entries_) {
    if (name == wanted) co_return addresses;
  }
  co_return std::vector<IpAddress>{};
}

}  // namespace orbiq::account
