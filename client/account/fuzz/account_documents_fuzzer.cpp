// Feeds arbitrary bytes, as JSON, to every reader of control-plane account
// documents and to the rules and formats applied to what they read. Readers may
// refuse a document only with DocumentError; the rules must stay in range.
#include "client/account/account_records.h"
#include "client/account/display_formats.h"
#include "client/account/document_values.h"
#include "client/account/entitlement_rules.h"
#include "client/account/plan_catalogue.h"
#include "client/account/sign_in_rules.h"
#include "client/account/signed_in_devices.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace orbiq::account;

template <typename Read>
void readOrRefuse(Read read) {
  try {
    read();
  } catch (const DocumentError&) {
  }
}

void checkAccount(const AccountDocument& account) {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t remaining = remainingTraffic(account.entitlement);
  if (remaining < 0 || remaining > (std::int64_t(1) << 62)) std::abort();
  if (statusText(account.entitlement, now).empty()) std::abort();
  formatMoney(account.wallet.cash);
  formatMoney(account.wallet.spendable());
  formatBannerYuan(account.wallet.bonus);
  formatDataSize(account.entitlement.trafficUsed);
  formatTimeStamp(account.entitlement.expiresAt);
  formatClockTime(account.free.nextClaimAt);
}

void checkCatalogue(const Catalogue& catalogue, const AccountDocument& account) {
  for (const auto* items : {&catalogue.plans, &catalogue.packs}) {
    for (const CatalogueItem& item : *items) {
      const PurchaseSplit split = purchaseSplit(item.priceFen, account.wallet.bonus, account.wallet.cash);
      if (item.priceFen < 0 || split.bonusUsed < 0 || split.cashPaid < 0) std::abort();
      if (split.bonusUsed + split.cashPaid != item.priceFen) std::abort();
      purchaseConfirmation(item, split);
      showsZeroPriceLabel(item, account.wallet.bonus);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json document =
      nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (document.is_discarded()) return 0;
  AccountDocument account;
  readOrRefuse([&] {
    account = parseAccountDocument(document);
    checkAccount(account);
  });
  readOrRefuse([&] { checkCatalogue(parseCatalogue(document), account); });
  readOrRefuse([&] {
    const PublicConfig config = parsePublicConfig(document);
    effectiveCapabilities(config, account, document);
  });
  readOrRefuse([&] {
    for (const SignedInDevice& device : parseSignedInDevices(document)) deviceIcon(device.title());
  });
  readOrRefuse([&] { parseChallenge(document); });
  readOrRefuse([&] { parseFreeTimeClaim(document); });
  return 0;
}
