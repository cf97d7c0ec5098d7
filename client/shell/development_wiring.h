#pragma once

#include <memory>
#include <vector>

#include "client/account/transport/https_client.h"
#include "client/account/transport/name_resolver.h"

namespace orbiq::shell {

// The development build reaches the development control plane: the brand
// hosts resolve to loopback addresses (127.0.0.2 for the primary, then .3, …)
// ahead of the other resolvers, and its CA is trusted beside the built-in
// roots. Everything else is the release build's code path. In a release build
// this does nothing: no variable or file can change where the client goes or
// whom it trusts.
void applyDevelopmentWiring(std::vector<std::shared_ptr<account::NameResolver>>& resolvers,
                            account::HttpsClientSettings& settings);

}  // namespace orbiq::shell
