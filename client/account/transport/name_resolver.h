#pragma once

#include <QCoroTask>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/endpoint.h"

namespace orbiq::account {

// One way of turning a host name into addresses within a time budget. A
// resolver that cannot answer (in time) throws; an empty list means it has no
// address for the name.
class NameResolver {
 public:
  static constexpr std::chrono::milliseconds noBudget{std::chrono::hours(1)};

  virtual ~NameResolver() = default;
  virtual QCoro::Task<std::vector<IpAddress>> lookup(std::string host, std::chrono::milliseconds budget = noBudget) = 0;
};

class ResolutionFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The operating system's resolver (getaddrinfo on a worker thread), bounded in time.
class SystemResolver final : public NameResolver {
 public:
  explicit SystemResolver(std::chrono::milliseconds limit = std::chrono::seconds(10)) : limit_(limit) {}
  QCoro::Task<std::vector<IpAddress>> lookup(std::string host, std::chrono::milliseconds budget = noBudget) override;

 private:
  std::chrono::milliseconds limit_;
};

// Resolvers tried in order, all within the one budget: the first that answers
// with at least one address wins; one that fails is skipped and its error kept.
// With no address from any, throws ResolutionFailed with the last error, or
// "no address for host", or "timed out" once the budget is spent.
class ResolverChain final : public NameResolver {
 public:
  explicit ResolverChain(std::vector<std::shared_ptr<NameResolver>> resolvers) : resolvers_(std::move(resolvers)) {}
  QCoro::Task<std::vector<IpAddress>> lookup(std::string host, std::chrono::milliseconds budget = noBudget) override;

 private:
  std::vector<std::shared_ptr<NameResolver>> resolvers_;
};

// Fixed answers for named hosts; other names have no address. The development
// build maps the brand hosts to loopback addresses with it.
class FixedResolver final : public NameResolver {
 public:
  void add(std::string host, std::vector<IpAddress> addresses);
  QCoro::Task<std::vector<IpAddress>> lookup(std::string host, std::chrono::milliseconds budget = noBudget) override;

 private:
  std::vector<std::pair<std::string, std::vector<IpAddress>>> entries_;
};

}  // namespace orbiq::account
