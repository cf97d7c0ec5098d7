#pragma once

#include <QObject>
#include <QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "client/storage/owner_only_secret_file.h"

namespace orbiq::storage {

class SecureStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user's protected store for secrets ("rt", "ck"). The system keychain
// (qtkeychain: Secret Service here, the credential store on Windows) when a
// keychain service answers; otherwise a file only the user can read. The
// choice is made once, on first use, and written to the event log.
class SecureStore : public QObject {
  Q_OBJECT

 public:
  enum class Backend { undecided, keychain, ownerOnlyFile };

  // fallbackFile: where secrets go when there is no keychain service.
  SecureStore(QString serviceName, std::filesystem::path fallbackFile, QObject* parent = nullptr);

  // Absent keys give none; a failing store throws SecureStoreError.
  QCoro::Task<std::optional<std::string>> read(std::string key);
  QCoro::Task<void> write(std::string key, std::string value);
  QCoro::Task<void> remove(std::string key);

  Backend backend() const { return backend_; }

  // For tests and machines known to have no keychain: skip the probe.
  void useOwnerOnlyFile();

 private:
  QCoro::Task<void> chooseBackend();

  QString serviceName_;
  OwnerOnlySecretFile file_;
  Backend backend_ = Backend::undecided;
};

}  // namespace orbiq::storage
