/*
 * Reads text files through an exchangeable reader and keeps the successful results in memory by
 * path.
 */
#include "client/shell/screens/licence_files.h"

#include <QFile>

namespace orbiq::shell {

LicenceFiles& LicenceFiles::shared() {
  static LicenceFiles files;
  return files;
}

std::optional<QByteArray> LicenceFiles::readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

QString LicenceFiles::text(const QString& path) {
  if (const auto kept = texts_.find(path); kept != texts_.end()) return kept->second;
  // Counts attempts, failed ones included. A file that opens but is empty counts as read and is
  // kept.
  ++reads_;
  const std::optional<QByteArray> bytes = reader_(path);
  if (!bytes) return {};
  return texts_.emplace(path, QString::fromUtf8(*bytes)).first->second;
}

}  // namespace orbiq::shell
