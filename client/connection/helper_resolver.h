#pragma once

#include <QCoroTask>

#include <string>
#include <vector>

#include "client/account/transport/name_resolver.h"
#include "common/endpoint.h"

namespace orbiq::connection {

class HelperPipeClient;

// Name resolution through the helper, outside the tunnel: the second resolver
// of the HTTPS transport's chain, asked when the system resolver has no answer.
// Only brand hosts are answered; the helper refuses others with "forbidden".
class HelperResolver final : public account::NameResolver {
 public:
  explicit HelperResolver(HelperPipeClient& helper) : helper_(helper) {}

  // The helper's address texts that parse as IPv4 or IPv6; failures propagate
  // as TunnelException.
  QCoro::Task<std::vector<IpAddress>> lookup(std::string host, std::chrono::milliseconds budget = noBudget) override;

 private:
  HelperPipeClient& helper_;
};

}  // namespace orbiq::connection
