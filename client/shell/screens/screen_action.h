#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <exception>
#include <functional>

namespace orbiq::shell {

// One action of a screen that calls the control plane, as a busy button shows
// it: busy while it runs (a second press does nothing), then either done or
// the error's user message. UI thread only.
class ScreenAction : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

 public:
  using Work = std::function<QCoro::Task<void>()>;
  // Decides what a failure shows; returning false shows nothing (the screen
  // placed the message elsewhere).
  using FailureFilter = std::function<bool(std::exception_ptr)>;

  explicit ScreenAction(QObject* parent = nullptr) : QObject(parent) {}

  bool busy() const { return busy_; }
  QString errorText() const { return errorText_; }
  void setErrorText(const QString& text);
  Q_INVOKABLE void clearError() { setErrorText({}); }

  // Starts the work unless it already runs; false when it was busy.
  bool run(Work work, FailureFilter filter = {});

 signals:
  void changed();
  void succeeded();
  void failed(const QString& message);
  // A message for the toast: every failure (of the error kind), and what a
  // subclass reports on its way.
  void notice(const QString& message, bool isError);

 private:
  bool busy_ = false;
  QString errorText_;
};

// The Chinese text for any failure of an operation.
QString failureText(std::exception_ptr error);

}  // namespace orbiq::shell
