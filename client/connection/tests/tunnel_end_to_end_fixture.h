#pragma once

// The fixture of the tunnel's end-to-end tests: a network of two namespaces,
// the development control plane with a signed-in account whose nodes are the
// listeners of the server namespace, and the client core with a real helper.
#include "client/connection/testing/signed_in_account.h"
#include "client/connection/testing/tunnel_network.h"
#include "client/connection/testing/tunnel_stack.h"
#include "client/testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orbiq::connection::testing {

class TunnelEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = TunnelNetwork::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    ASSERT_EQ(network_.setUp(nodeCount), "");
    account_ = std::make_unique<SignedInAccount>();
    std::vector<std::string> servers;
    for (std::size_t index = 0; index < nodeCount; ++index) servers.push_back(TunnelNetwork::nodeAddress(index));
    account_->serveNodes(servers, TunnelNetwork::nodePort);
    account_->signIn();
    account_->grantPlan(planDays_);
    stack_ = std::make_unique<TunnelStack>(network_, *account_);
    ASSERT_EQ(stack_->startHelper(helperEnvironment_), "");
  }

  // The stack goes before the account it calls and the network its helper runs in.
  void TearDown() override {
    stack_.reset();
    account_.reset();
  }

  static constexpr std::size_t nodeCount = 3;

  // "198.51.100.<10 + index>:8388", as the helper and the engine name a node.
  static std::string nodeEndpoint(std::size_t index) {
    return TunnelNetwork::nodeAddress(index) + ":" + std::to_string(TunnelNetwork::nodePort);
  }

  std::string probeBlocked() const { return network_.probe(TunnelNetwork::blockedAddress, TunnelNetwork::blockedPort); }

  nlohmann::json helperStatus() {
    return testing_support::runTask(stack_->helper().call("status", nlohmann::ordered_json::object()));
  }

  int planDays_ = 30;
  std::vector<std::string> helperEnvironment_;  // of the first helper, and so of its engines
  TunnelNetwork network_;
  std::unique_ptr<SignedInAccount> account_;
  std::unique_ptr<TunnelStack> stack_;
};

}  // namespace orbiq::connection::testing
