#include "helper/platform/engine_accounts.h"

namespace nexgate {

// The engine runs under the service's own account; the kill switch admits it
// by its program file.
std::optional<AccountFacts> lookUpEngineAccounts(std::string_view, std::uint32_t) { return std::nullopt; }

}  // namespace nexgate
