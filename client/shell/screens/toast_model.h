#pragma once

#include <QObject>
#include <QString>

namespace orbiq::shell {

// The window's one toast: the message that shows, whether it is of the error
// kind (the error look, and 4 s instead of 2 s), a new one replacing the old.
// The kind comes from whoever raised the notice, never from the text.
class ToastModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString message READ message NOTIFY shown)
  Q_PROPERTY(bool isError READ isError NOTIFY shown)
  Q_PROPERTY(int durationMs READ durationMs NOTIFY shown)

 public:
  static constexpr int plainDurationMs = 2000;
  static constexpr int errorDurationMs = 4000;

  using QObject::QObject;

  QString message() const { return message_; }
  bool isError() const { return isError_; }
  int durationMs() const { return isError_ ? errorDurationMs : plainDurationMs; }

  Q_INVOKABLE void show(const QString& message, bool isError);

 signals:
  // A message to show now, over whatever showed before.
  void shown();

 private:
  QString message_;
  bool isError_ = false;
};

}  // namespace orbiq::shell
