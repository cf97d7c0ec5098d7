#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orbiq::control_plane {

enum class ItemKind { timePlan, trafficPack };

// Something the wallet can buy: a time plan (days with a traffic allowance)
// or a traffic pack (more traffic for the plan in force).
struct CatalogueItem {
  std::string_view id;
  ItemKind kind;
  std::string_view name;
  int days;
  std::int64_t trafficBytes;
  int ipLimit;
  std::int64_t priceFen;
};

std::span<const CatalogueItem> catalogueItems();
const CatalogueItem* findCatalogueItem(std::string_view id);

// "plan" or "pack".
std::string_view kindName(ItemKind kind);

}  // namespace orbiq::control_plane
