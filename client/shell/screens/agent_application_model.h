#pragma once

#include "client/shell/screens/screen_action.h"
#include "client/shell/screens/screen_services.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace orbiq::shell {

// The application to become an agent, inside the chat: the status loaded
// afresh each time the page is made (no status is known while it loads), its
// text, the form while one is offered, and the submit. Unsent input lives
// with the page and goes with it.
class AgentApplicationModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(bool formOffered READ formOffered NOTIFY changed)
  Q_PROPERTY(QString channel READ channel WRITE setChannel NOTIFY changed)
  Q_PROPERTY(QString scale READ scale WRITE setScale NOTIFY changed)
  Q_PROPERTY(QString contact READ contact WRITE setContact NOTIFY changed)
  Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
  Q_PROPERTY(orbiq::shell::ScreenAction* submitAction READ submitAction CONSTANT)

 public:
  explicit AgentApplicationModel(QObject* parent = nullptr);

  bool loading() const { return !status_.has_value(); }
  // Empty while loading.
  QString status() const;
  // The text of the status; empty for "none" and unknown ones.
  QString statusText() const;
  bool formOffered() const;
  QString channel() const { return channel_; }
  void setChannel(const QString& text);
  QString scale() const { return scale_; }
  void setScale(const QString& text);
  QString contact() const { return contact_; }
  void setContact(const QString& text);
  bool submitting() const { return submitAction_.busy(); }
  ScreenAction* submitAction() { return &submitAction_; }

  // Trims the answers; a blank one is the notice "请填写全部信息" and nothing
  // is sent. Without a form on offer there is nothing to submit.
  Q_INVOKABLE void submit();

 signals:
  void changed();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);

 private:
  void attached(ScreenServices& services) override;
  void setInput(QString& input, const QString& text);

  std::optional<std::string> status_;
  QString channel_;
  QString scale_;
  QString contact_;
  ScreenAction submitAction_;
};

}  // namespace orbiq::shell
