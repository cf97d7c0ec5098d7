#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace orbiq::shell {

// The packaged licence texts (qrc:/assets/licenses/…), each read once per
// process and served from memory after. UI thread only.
class LicenceFiles {
 public:
  using Reader = std::function<std::optional<QByteArray>(const QString& path)>;

  explicit LicenceFiles(Reader reader = readFile) : reader_(std::move(reader)) {}

  // The one the screens share.
  static LicenceFiles& shared();
  static std::optional<QByteArray> readFile(const QString& path);

  // The file's text as UTF-8; empty when it cannot be read, which is tried
  // again the next time.
  QString text(const QString& path);
  // How many times a file was read.
  int reads() const { return reads_; }

 private:
  Reader reader_;
  std::map<QString, QString> texts_;
  int reads_ = 0;
};

}  // namespace orbiq::shell
