#include "helper/firewall/firewall_handle.h"

#include <algorithm>
#include <utility>

namespace nexgate {

FirewallHandle::FirewallHandle(std::unique_ptr<FirewallBackend> backend, std::vector<std::uint64_t> ids)
    : backend_(std::move(backend)), ids_(std::move(ids)) {}

FirewallHandle::~FirewallHandle() { close(); }

MaybeFailure FirewallHandle::permitInterface(unsigned interfaceIndex) {
  if (!isOpen() || interfaceIndex == 0) return std::nullopt;
  revokeInterface();
  RuleIds added = backend_->addRules(interfaceRules(interfaceIndex));
  if (added.failure) {
    // The batch is all-or-none, but clear anything it may have reported anyway.
    tunIds_ = added.ids;
    ids_.insert(ids_.end(), added.ids.begin(), added.ids.end());
    revokeInterface();
    return added.failure;
  }
  ids_.insert(ids_.end(), added.ids.begin(), added.ids.end());
  tunIds_ = std::move(added.ids);
  return std::nullopt;
}

void FirewallHandle::revokeInterface() {
  if (!isOpen() || tunIds_.empty()) return;
  backend_->deleteRules(tunIds_);
  std::erase_if(ids_, [this](std::uint64_t id) { return std::ranges::find(tunIds_, id) != tunIds_.end(); });
  tunIds_.clear();
}

void FirewallHandle::close() {
  if (!isOpen()) return;
  backend_->deleteRules(ids_);
  // Removing the set takes every rule with it, whatever the deletions above achieved.
  backend_->closeSet();
  backend_.reset();
  ids_.clear();
  tunIds_.clear();
}

FirewallArming armFirewall(const std::vector<orbiq::IpAddress>& allowList, bool blockLan,
                           std::unique_ptr<FirewallBackend> backend, const std::optional<EngineProgram>& engine) {
  FirewallArming arming;
  RuleIds opened = backend->openSet(filterSet(allowList, blockLan, engine));
  if (opened.failure) {
    backend->closeSet();
    arming.failure = std::move(opened.failure);
    return arming;
  }
  arming.firewall = std::make_unique<FirewallHandle>(std::move(backend), std::move(opened.ids));
  return arming;
}

}  // namespace nexgate
