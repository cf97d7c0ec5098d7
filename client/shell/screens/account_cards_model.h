#pragma once

#include "client/account/account_card_rules.h"
#include "client/shell/screens/screen_action.h"
#include "client/shell/screens/screen_services.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <functional>

namespace orbiq::shell {

class AppState;

// The home screen's account cards: the entitlement card (details, the free-time
// countdown redrawn every second by the server-corrected clock, or what is
// missing), the free-time claim card, and the activity-bonus banner.
class AccountCardsModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(int body READ body NOTIFY changed)
  Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool plansButtonVisible READ plansButtonVisible NOTIFY changed)
  Q_PROPERTY(QString countdownText READ countdownText NOTIFY changed)
  Q_PROPERTY(bool countdownWarning READ countdownWarning NOTIFY changed)
  Q_PROPERTY(QString countdownExpiry READ countdownExpiry NOTIFY changed)
  Q_PROPERTY(bool claimCardVisible READ claimCardVisible NOTIFY changed)
  Q_PROPERTY(QString claimLabel READ claimLabel NOTIFY changed)
  Q_PROPERTY(bool claimEnabled READ claimEnabled NOTIFY changed)
  Q_PROPERTY(QString claimWindowLine READ claimWindowLine NOTIFY changed)
  Q_PROPERTY(orbiq::shell::ScreenAction* claimAction READ claimAction CONSTANT)
  Q_PROPERTY(bool bonusBannerVisible READ bonusBannerVisible NOTIFY changed)
  Q_PROPERTY(QString bonusHeadline READ bonusHeadline NOTIFY changed)
  Q_PROPERTY(QString bonusDaysChip READ bonusDaysChip NOTIFY changed)
  Q_PROPERTY(QString bonusLine READ bonusLine NOTIFY changed)
  Q_PROPERTY(bool bonusPlansButtonVisible READ bonusPlansButtonVisible NOTIFY changed)

 public:
  enum Body { Details, Countdown, NotUsable };
  Q_ENUM(Body)
  using Clock = std::function<account::TimePoint()>;

  explicit AccountCardsModel(QObject* parent = nullptr);

  QString title() const;
  int body() const;
  // Each fact as {"label", "value"}.
  QVariantList facts() const;
  QString message() const;
  bool plansButtonVisible() const { return card_.plansButton; }
  QString countdownText() const;
  bool countdownWarning() const { return countdown_.warning; }
  QString countdownExpiry() const;
  bool claimCardVisible() const { return card_.claimCard; }
  QString claimLabel() const;
  bool claimEnabled() const { return claim_.enabled; }
  QString claimWindowLine() const;
  ScreenAction* claimAction() { return &claimAction_; }
  // Shown while the wallet holds a bonus and the entitlement is not usable or is a trial.
  bool bonusBannerVisible() const;
  QString bonusHeadline() const;
  QString bonusDaysChip() const;
  QString bonusLine() const;
  bool bonusPlansButtonVisible() const;
  // Whether the countdown's one-second timer runs.
  bool ticking() const { return timer_.isActive(); }

  // Claims today's free time; "领取成功…" comes as a notice.
  Q_INVOKABLE void claim();
  // One second of the countdown (the timer calls it; tests too).
  void tick() { update(); }
  // The bonus's days are counted by the machine's clock; tests set their own.
  void setLocalClock(Clock clock) { localClock_ = std::move(clock); }

 signals:
  void changed();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);

 private:
  void attached(ScreenServices& services) override;
  AppState* appState() const;
  void update();

  account::EntitlementCardContent card_;
  account::Countdown countdown_;
  account::ClaimButton claim_;
  std::optional<std::string> claimWindow_;
  std::optional<account::BonusBanner> banner_;
  bool bannerPlaced_ = false;
  std::int64_t claimedMinutes_ = 0;  // what the pressed button offered
  QTimer timer_;
  Clock localClock_ = [] { return std::chrono::system_clock::now(); };
  ScreenAction claimAction_;
};

}  // namespace orbiq::shell
