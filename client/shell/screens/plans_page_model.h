#pragma once

#include "client/account/plan_catalogue.h"
#include "client/shell/screens/screen_services.h"
#include "client/shell/screens/url_opener.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <exception>

namespace orbiq::shell {

class AppState;

// The plans tab: the wallet's balance with the top-up, the catalogue (loaded
// when the tab first shows, again on retry, pull and after a purchase), and
// buying an item: the local balance check, the confirmation, the purchase and
// what its outcome shows. Dialogs are asked for by signals; QML lays them out.
class PlansPageModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(QString balance READ balance NOTIFY changed)
  Q_PROPERTY(QString bonusNote READ bonusNote NOTIFY changed)
  Q_PROPERTY(bool topUpOffered READ topUpOffered NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool catalogueShown READ catalogueShown NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(bool purchasing READ purchasing NOTIFY changed)
  Q_PROPERTY(QVariantList plans READ plans NOTIFY changed)
  Q_PROPERTY(QVariantList packs READ packs NOTIFY changed)

 public:
  explicit PlansPageModel(QObject* parent = nullptr);

  QString balance() const;
  // "含赠送 ¥2.00", or empty without a bonus.
  QString bonusNote() const;
  bool topUpOffered() const;
  bool loading() const { return loading_; }
  // The failed catalogue request's user message; empty otherwise.
  QString errorText() const { return errorText_; }
  bool catalogueShown() const { return catalogue_.has_value(); }
  // A reload runs: the catalogue and the account refresh, until both end.
  bool refreshing() const { return refreshingParts_ > 0; }
  bool purchasing() const { return purchasing_; }
  // Each card as {"id", "title", "summary", "reason", "price", "buttonText", "buttonEnabled"}.
  QVariantList plans() const;
  QVariantList packs() const;

  void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

  // The tab shows: the first time, the catalogue is fetched.
  Q_INVOKABLE void shown();
  // Retry and pull: the catalogue again and the account refreshed beside it.
  Q_INVOKABLE void reload();
  // An item's button: the insufficient-balance dialog without asking the
  // server, or the confirmation.
  Q_INVOKABLE void buy(const QString& itemId);
  // The confirmation answered yes: buys, then tells the outcome.
  Q_INVOKABLE void confirmPurchase(const QString& itemId);
  // "充值" and "前往充值": the top-up page in the system browser.
  Q_INVOKABLE void openTopUp();

 signals:
  void changed();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);
  void confirmationRequested(const QString& itemId, const QString& title, const QString& message,
                             const QString& confirmText);
  // offersTopUp: "前往充值" beside "知道了".
  void insufficientBalance(const QString& title, const QString& text, bool offersTopUp);

 private:
  void attached(ScreenServices& services) override;
  AppState* appState() const;
  const account::CatalogueItem* item(const QString& id) const;
  void loadCatalogue(int generation);
  void catalogueLoaded(int generation, std::optional<account::Catalogue> catalogue, const QString& error);
  void partEnded(int generation);
  void purchaseEnded(std::exception_ptr failure);
  void showInsufficientBalance();
  QVariantList cards(const std::vector<account::CatalogueItem>& items) const;

  bool started_ = false;
  bool loading_ = false;
  QString errorText_;
  std::optional<account::Catalogue> catalogue_;
  int generation_ = 0;
  int refreshingParts_ = 0;
  bool purchasing_ = false;
  UrlOpener openUrl_ = openInSystemBrowser;
};

}  // namespace orbiq::shell
