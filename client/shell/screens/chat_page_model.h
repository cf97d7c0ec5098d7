#pragma once

#include "client/shell/screens/chat_message_list.h"
#include "client/shell/screens/image_file_picker.h"
#include "client/shell/screens/screen_services.h"

#include <QObject>
#include <QString>

#include <functional>

namespace orbiq::support {
class ChatService;
}

namespace orbiq::shell {

// The chat screen: the conversation newest at the bottom with older pages
// fetched near its top, sending text and images (one at a time), the notes
// over the list, and links that open only after the user confirms them.
// While the page shows, the chat counts nothing as unread.
class ChatPageModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
  Q_PROPERTY(bool agentButtonShown READ agentButtonShown NOTIFY changed)
  Q_PROPERTY(QString hoursNote READ hoursNote NOTIFY changed)
  Q_PROPERTY(QString notice READ noticeText NOTIFY changed)
  // A reload runs and no message is held: a progress indicator instead of the list.
  Q_PROPERTY(bool waitingForFirstPage READ waitingForFirstPage NOTIFY changed)
  Q_PROPERTY(bool sending READ sending NOTIFY changed)
  Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY changed)
  Q_PROPERTY(int inputLimit READ inputLimit CONSTANT)
  Q_PROPERTY(QString linkTitle READ linkTitle CONSTANT)
  Q_PROPERTY(QString linkConfirmLabel READ linkConfirmLabel CONSTANT)
  Q_PROPERTY(QAbstractItemModel* messages READ messages CONSTANT)

 public:
  // Opens an address in the browser; false when it cannot.
  using LinkOpener = std::function<bool(const QString&)>;

  explicit ChatPageModel(QObject* parent = nullptr);
  ~ChatPageModel() override;

  QString title() const;
  QString greeting() const;
  bool agentButtonShown() const;
  QString hoursNote() const;
  QString noticeText() const;
  bool waitingForFirstPage() const;
  bool sending() const { return sending_; }
  bool loadingOlder() const { return loadingOlder_; }
  int inputLimit() const;
  QString linkTitle() const;
  QString linkConfirmLabel() const;
  QAbstractItemModel* messages() { return &list_; }

  void setImagePicker(ImageFilePicker picker) { picker_ = std::move(picker); }
  void setLinkOpener(LinkOpener opener) { opener_ = std::move(opener); }

  // The page shows: the chat marked read and visible, its stream started and
  // the conversation reloaded (a failure is a notice).
  Q_INVOKABLE void open();
  // The page goes: nothing is visible any more.
  Q_INVOKABLE void close();
  // The list is scrolled to that distance from its oldest end.
  Q_INVOKABLE void scrolled(double distanceFromOldestEnd);
  // The input, sent unless blank or a send runs; textSent() once it went.
  Q_INVOKABLE void sendText(const QString& text);
  // A file from the picker, checked by its length first, then sent.
  Q_INVOKABLE void sendImage();
  // The confirmation's text for that address.
  Q_INVOKABLE QString linkMessage(const QString& address) const;
  // The user confirmed: the address opens in the browser.
  Q_INVOKABLE void openLink(const QString& address);

 signals:
  void changed();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);
  // The input went out: the field is cleared.
  void textSent();

 private:
  void attached(ScreenServices& services) override;
  support::ChatService* chat() const;
  void follow();
  void sendWith(std::function<QCoro::Task<bool>()> work);

  ChatMessageList list_;
  bool shown_ = false;
  bool sending_ = false;
  bool loadingOlder_ = false;
  ImageFilePicker picker_ = pickImageWithDialog;
  LinkOpener opener_;
};

}  // namespace orbiq::shell
