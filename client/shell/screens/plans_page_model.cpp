#include "client/shell/screens/plans_page_model.h"

#include "client/account/account_record.h"
#include "client/account/api_exception.h"
#include "client/account/plan_purchase.h"
#include "client/account/plans_page_rules.h"
#include "client/runtime/detached.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/screen_action.h"

#include <QPointer>
#include <QVariantMap>

namespace orbiq::shell {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

std::optional<account::Wallet> walletOf(AppState* state) {
  if (state == nullptr || !state->record().account()) return std::nullopt;
  return state->record().account()->wallet;
}

bool isInsufficientBalance(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const account::ApiException& refused) {
    return refused.code() == "insufficient_balance";
  } catch (...) {
    return false;
  }
}

}  // namespace

PlansPageModel::PlansPageModel(QObject* parent) : ServicesViewModel(parent) {}

void PlansPageModel::attached(ScreenServices& parts) {
  if (AppState* state = parts.appState()) connect(state, &AppState::accountChanged, this, &PlansPageModel::changed);
  emit changed();
}

AppState* PlansPageModel::appState() const { return services() ? services()->appState() : nullptr; }

QString PlansPageModel::balance() const { return text(account::balanceCard(walletOf(appState())).balance); }

QString PlansPageModel::bonusNote() const {
  return text(account::balanceCard(walletOf(appState())).bonusNote.value_or(""));
}

bool PlansPageModel::topUpOffered() const { return appState() != nullptr && appState()->record().onlineTopUpOffered(); }

QVariantList PlansPageModel::cards(const std::vector<account::CatalogueItem>& items) const {
  const std::int64_t bonus = walletOf(appState()).value_or(account::Wallet{}).bonus;
  QVariantList list;
  for (const account::CatalogueItem& entry : items) {
    const account::ItemCard card = account::itemCard(entry, bonus);
    list.append(QVariantMap{{QStringLiteral("id"), text(card.id)},
                            {QStringLiteral("title"), text(card.title)},
                            {QStringLiteral("summary"), text(card.summary)},
                            {QStringLiteral("reason"), text(card.reason.value_or(""))},
                            {QStringLiteral("price"), text(card.price)},
                            {QStringLiteral("buttonText"), text(card.buttonText)},
                            {QStringLiteral("buttonEnabled"), card.buttonEnabled}});
  }
  return list;
}

QVariantList PlansPageModel::plans() const { return catalogue_ ? cards(catalogue_->plans) : QVariantList(); }
QVariantList PlansPageModel::packs() const { return catalogue_ ? cards(catalogue_->packs) : QVariantList(); }

const account::CatalogueItem* PlansPageModel::item(const QString& id) const {
  if (!catalogue_) return nullptr;
  const std::string wanted = id.toStdString();
  for (const auto* items : {&catalogue_->plans, &catalogue_->packs}) {
    for (const account::CatalogueItem& entry : *items) {
      if (entry.id == wanted) return &entry;
    }
  }
  return nullptr;
}

void PlansPageModel::shown() {
  if (started_ || appState() == nullptr) return;
  started_ = true;
  loadCatalogue(++generation_);
}

void PlansPageModel::reload() {
  if (appState() == nullptr) return;
  started_ = true;
  const int generation = ++generation_;
  refreshingParts_ = 2;
  loadCatalogue(generation);
  runtime::startDetached([](QPointer<PlansPageModel> self, account::AccountRecord& record,
                            int started) -> QCoro::Task<void> {
    try {
      co_await record.refreshAccount();
    } catch (...) {
      // The account's own screens tell of its failures.
    }
    if (self) self->partEnded(started);
  }(this, appState()->record(), generation));
}

void PlansPageModel::loadCatalogue(int generation) {
  loading_ = true;
  errorText_.clear();
  catalogue_.reset();
  emit changed();
  runtime::startDetached([](QPointer<PlansPageModel> self, account::PlanPurchase& plans,
                            int started) -> QCoro::Task<void> {
    std::optional<account::Catalogue> catalogue;
    QString error;
    try {
      catalogue = co_await plans.catalogue();
    } catch (...) {
      error = failureText(std::current_exception());
    }
    if (self) self->catalogueLoaded(started, std::move(catalogue), error);
  }(this, appState()->plans(), generation));
}

void PlansPageModel::catalogueLoaded(int generation, std::optional<account::Catalogue> catalogue,
                                     const QString& error) {
  if (generation != generation_) return;  // a newer request is on its way
  loading_ = false;
  errorText_ = error;
  catalogue_ = std::move(catalogue);
  partEnded(generation);
  emit changed();
}

void PlansPageModel::partEnded(int generation) {
  if (generation != generation_ || refreshingParts_ == 0) return;
  --refreshingParts_;
  emit changed();
}

void PlansPageModel::buy(const QString& itemId) {
  const account::CatalogueItem* chosen = item(itemId);
  if (chosen == nullptr || !chosen->purchasable || purchasing_) return;
  const account::PurchaseStart start = account::purchaseStart(*chosen, walletOf(appState()));
  if (start.insufficient) {
    showInsufficientBalance();
    return;
  }
  emit confirmationRequested(itemId, text(start.confirmation.title), text(start.confirmation.message),
                             text(start.confirmation.confirmButton));
}

void PlansPageModel::showInsufficientBalance() {
  const account::InsufficientBalanceDialog dialog = account::insufficientBalanceDialog(topUpOffered());
  emit insufficientBalance(text(dialog.title), text(dialog.text), dialog.offersTopUp);
}

void PlansPageModel::confirmPurchase(const QString& itemId) {
  if (appState() == nullptr || item(itemId) == nullptr || purchasing_) return;
  purchasing_ = true;
  emit changed();
  // Runs on when the page goes; its outcome is then not shown.
  runtime::startDetached([](QPointer<PlansPageModel> self, account::PlanPurchase& plans,
                            std::string id) -> QCoro::Task<void> {
    std::exception_ptr failure;
    try {
      co_await plans.purchase(std::move(id));
    } catch (...) {
      failure = std::current_exception();
    }
    if (self) self->purchaseEnded(failure);
  }(this, appState()->plans(), itemId.toStdString()));
}

void PlansPageModel::purchaseEnded(std::exception_ptr failure) {
  purchasing_ = false;
  emit changed();
  if (!failure) {
    emit notice(QStringLiteral("购买成功"), false);
    reload();
  } else if (isInsufficientBalance(failure)) {
    showInsufficientBalance();
  } else {
    emit notice(failureText(failure), true);
  }
}

void PlansPageModel::openTopUp() {
  if (appState() == nullptr) return;
  if (!openUrl_(QUrl(text(appState()->record().topUpLink())))) emit notice(QStringLiteral("无法打开浏览器"), true);
}

}  // namespace orbiq::shell
