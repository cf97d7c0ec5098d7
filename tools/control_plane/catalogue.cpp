#include "tools/control_plane/catalogue.h"

#include <algorithm>

namespace orbiq::control_plane {

namespace {

constexpr std::int64_t gibibyte = 1LL << 30;

constexpr CatalogueItem items[] = {
    {"month", ItemKind::timePlan, "月度套餐", 30, 100 * gibibyte, 3, 3000},
    {"quarter", ItemKind::timePlan, "季度套餐", 90, 300 * gibibyte, 3, 8000},
    {"year", ItemKind::timePlan, "年度套餐", 365, 1200 * gibibyte, 5, 28800},
    {"pack-50g", ItemKind::trafficPack, "50 GB 流量包", 0, 50 * gibibyte, 0, 1000},
};

}  // namespace

std::span<const CatalogueItem> catalogueItems() { return items; }

const CatalogueItem* findCatalogueItem(std::string_view id) {
  const auto found =
      std::find_if(std::begin(items), std::end(items), [id](const CatalogueItem& item) { return item.id == id; });
  return found == std::end(items) ? nullptr : found;
}

std::string_view kindName(ItemKind kind) { return kind == ItemKind::timePlan ? "plan" : "pack"; }

}  // namespace orbiq::control_plane
