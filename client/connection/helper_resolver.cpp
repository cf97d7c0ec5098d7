#include "client/connection/helper_resolver.h"

#include "client/connection/helper_pipe_client.h"

namespace orbiq::connection {

QCoro::Task<std::vector<IpAddress>> HelperResolver::lookup(std::string host, std::chrono::milliseconds budget) {
  const std::vector<std::string> texts = co_await helper_.resolve(std::move(host), budget);
  std::vector<IpAddress> addresses;
  for (const std::string& text : texts) {
    if (auto address = IpAddress::parse(text)) addresses.push_back(*address);
  }
  co_return addresses;
}

}  // namespace orbiq::connection
