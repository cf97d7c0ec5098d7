#include "client/shell/screens/account_cards_model.h"

#include "client/account/account_record.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/fact_rows.h"

namespace orbiq::shell {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

AccountCardsModel::AccountCardsModel(QObject* parent) : ServicesViewModel(parent) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &AccountCardsModel::tick);
  connect(this, &ServicesViewModel::servicesChanged, this, &AccountCardsModel::update);
  connect(&claimAction_, &ScreenAction::succeeded, this,
          [this] { emit notice(text(account::claimSuccessText(claimedMinutes_)), false); });
  update();
}

void AccountCardsModel::attached(ScreenServices& parts) {
  if (AppState* state = parts.appState()) {
    connect(state, &AppState::accountChanged, this, &AccountCardsModel::update);
  }
}

AppState* AccountCardsModel::appState() const { return services() ? services()->appState() : nullptr; }

void AccountCardsModel::update() {
  card_ = {};
  countdown_ = {};
  claim_ = {};
  claimWindow_.reset();
  banner_.reset();
  bannerPlaced_ = false;
  if (AppState* state = appState()) {
    const account::AccountRecord& record = state->record();
    const account::TimePoint now = record.now();
    const account::Entitlement entitlement = record.effectiveEntitlement();
    const auto& document = record.account();
    const auto freeTime = record.freeTimeInfo();
    const bool purchaseUi = record.effectiveCapabilities().purchaseUi;
    card_ = account::entitlementCard(entitlement, now, freeTime, document ? document->wallet.bonus : 0, purchaseUi);
    if (card_.body == account::EntitlementCardContent::Body::countdown) {
      countdown_ = account::freeTimeCountdown(*entitlement.expiresAt, now);
    }
    if (freeTime) {
      claim_ = account::claimButton(*freeTime);
      claimWindow_ = account::claimWindowLine(*freeTime);
    }
    if (document) banner_ = account::bonusBanner(document->wallet, localClock_(), purchaseUi);
    bannerPlaced_ = account::bonusBannerPlaced(entitlement, now);
  }
  // Only the countdown needs the clock; when it runs out the card turns by itself.
  const bool counting = card_.body == account::EntitlementCardContent::Body::countdown;
  if (counting && !timer_.isActive()) timer_.start();
  if (!counting) timer_.stop();
  emit changed();
}

QString AccountCardsModel::title() const { return text(card_.title); }

int AccountCardsModel::body() const {
  switch (card_.body) {
    case account::EntitlementCardContent::Body::details:
      return Details;
    case account::EntitlementCardContent::Body::countdown:
      return Countdown;
    case account::EntitlementCardContent::Body::notUsable:
      break;
  }
  return NotUsable;
}

QVariantList AccountCardsModel::facts() const { return factRowList(card_.facts); }

QString AccountCardsModel::message() const { return text(card_.message); }
QString AccountCardsModel::countdownText() const { return text(countdown_.remaining); }
QString AccountCardsModel::countdownExpiry() const { return text(countdown_.expiryLine); }
QString AccountCardsModel::claimLabel() const { return text(claim_.label); }
QString AccountCardsModel::claimWindowLine() const { return text(claimWindow_.value_or("")); }
bool AccountCardsModel::bonusBannerVisible() const { return banner_.has_value() && bannerPlaced_; }
QString AccountCardsModel::bonusHeadline() const { return banner_ ? text(banner_->headline) : QString(); }
QString AccountCardsModel::bonusDaysChip() const {
  return banner_ && banner_->daysChip ? text(*banner_->daysChip) : QString();
}
QString AccountCardsModel::bonusLine() const { return banner_ ? text(banner_->line) : QString(); }
bool AccountCardsModel::bonusPlansButtonVisible() const { return banner_ && banner_->plansButton; }

void AccountCardsModel::claim() {
  if (appState() == nullptr || !card_.claimCard || !claim_.enabled || claimAction_.busy()) return;
  account::AccountRecord& record = appState()->record();
  // The minutes the button offered, whatever the refreshed account says.
  claimedMinutes_ = record.freeTimeInfo() ? record.freeTimeInfo()->minutes : 0;
  claimAction_.run([&record] { return record.claimFreeTime(); });
}

}  // namespace orbiq::shell
