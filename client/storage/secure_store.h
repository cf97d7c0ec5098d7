#pragma once

#include <QObject>
#include <QCoroTask>

#include <chrono>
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
// choice is made on the first use ever, kept beside the file for later runs,
// and written to the event log; a remembered keychain that does not answer at
// a start leaves the file serving that run only. Every keychain call has a time limit: a read
// that overruns counts as no value (and is logged), a write or removal fails.
// A removal clears both places.
class SecureStore : public QObject {
  Q_OBJECT

 public:
  enum class Backend { undecided, keychain, ownerOnlyFile };

  static constexpr std::chrono::milliseconds defaultKeychainLimit{5000};

  // fallbackFile: where secrets go when there is no keychain service.
  SecureStore(QString serviceName, std::filesystem::path fallbackFile, QObject* parent = nullptr,
              std::chrono::milliseconds keychainLimit = defaultKeychainLimit);

  // Absent keys give none; a failing store throws SecureStoreError.
  QCoro::Task<std::optional<std::string>> read(std::string key);
  QCoro::Task<void> write(std::string key, std::string value);
  QCoro::Task<void> remove(std::string key);

  Backend backend() const { return backend_; }

  // For tests and machines known to have no keychain: skip the probe, and
  // every keychain call after it.
  void useOwnerOnlyFile();

 private:
  QCoro::Task<void> chooseBackend();
  void rememberChoice() const;

  QString serviceName_;
  OwnerOnlySecretFile file_;
  std::filesystem::path choiceFile_;
  std::chrono::milliseconds keychainLimit_;
  Backend backend_ = Backend::undecided;
  bool keychainSkipped_ = false;
};

}  // namespace orbiq::storage
