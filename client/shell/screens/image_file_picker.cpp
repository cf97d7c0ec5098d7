/*
 * Shows a file dialog without blocking the event loop and hands the chosen path to the awaiting
 * coroutine.
 */
#include "client/shell/screens/image_file_picker.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>

#include <stdexcept>

namespace orbiq::shell {

QCoro::Task<std::optional<QString>> pickImageWithDialog() {
  // QFileDialog is a widget and needs a QApplication; under a plain QGuiApplication, creating it
  // would abort the process instead of throwing.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    throw std::runtime_error("no file dialog without a widget application");
  }
  // Not modal to the event loop: the window keeps drawing while it is open.
  QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString());
  // The dialog deletes itself once closed, so the path is kept in a local and the dialog is not
  // touched after the wait.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp)"));
  dialog->setWindowModality(Qt::ApplicationModal);
  std::optional<QString> chosen;
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [&chosen](const QString& path) { chosen = path; });
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  co_return chosen;
}

}  // namespace orbiq::shell
