#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbiq::account {

struct CatalogueItem {
  bool isPack = false;  // a traffic pack; otherwise a time plan
  std::string id;
  std::string name;
  std::int64_t days = 0;          // 0: no time
  std::int64_t trafficBytes = 0;  // 0: no traffic
  std::int64_t ipLimit = 0;       // 0: not shown
  std::int64_t priceFen = 0;
  bool purchasable = false;
  std::optional<std::string> reason;  // why it cannot be bought now
};

// Time plans and traffic packs on sale.
struct Catalogue {
  std::vector<CatalogueItem> plans;
  std::vector<CatalogueItem> packs;
};

// Throws DocumentError for a "reason" that is neither text nor absent. An item
// with a negative price cannot be explained to the user, so it is offered as
// not purchasable; negative days, traffic and device counts read as none.
Catalogue parseCatalogue(const nlohmann::json& data);

// How an item of the given price is paid from the wallet: the bonus first.
struct PurchaseSplit {
  std::int64_t balance = 0;
  std::int64_t bonusUsed = 0;
  std::int64_t cashPaid = 0;
  bool affordable() const;
};

PurchaseSplit purchaseSplit(std::int64_t priceFen, std::int64_t bonusFen, std::int64_t cashFen);

// A time plan the bonus alone pays for ("0 元开通"); never a pack, never price 0.
bool showsZeroPriceLabel(const CatalogueItem& item, std::int64_t bonusFen);

struct PurchaseConfirmation {
  std::string title;
  std::string message;
  std::string confirmButton;
};

// The question asked before an affordable purchase.
PurchaseConfirmation purchaseConfirmation(const CatalogueItem& item, const PurchaseSplit& split);

}  // namespace orbiq::account
