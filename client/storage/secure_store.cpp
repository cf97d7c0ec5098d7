#include "client/storage/secure_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include "client/shell/event_log.h"

namespace orbiq::storage {
namespace {

constexpr const char* probeKey = "orbiq-keychain-probe";

struct KeychainOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QString errorText;
  QByteArray data;
};

// Runs one keychain job to its end on the event loop.
QCoro::Task<KeychainOutcome> runJob(QKeychain::Job& job) {
  job.setAutoDelete(false);
  job.start();
  co_await qCoro(&job, &QKeychain::Job::finished);
  KeychainOutcome outcome{job.error(), job.errorString(), {}};
  if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(&job)) outcome.data = reading->binaryData();
  co_return outcome;
}

}  // namespace

SecureStore::SecureStore(QString serviceName, std::filesystem::path fallbackFile, QObject* parent)
    : QObject(parent), serviceName_(std::move(serviceName)), file_(std::move(fallbackFile)) {}

void SecureStore::useOwnerOnlyFile() { backend_ = Backend::ownerOnlyFile; }

QCoro::Task<void> SecureStore::chooseBackend() {
  if (backend_ != Backend::undecided) co_return;
  QKeychain::ReadPasswordJob probe(serviceName_);
  probe.setKey(QString::fromLatin1(probeKey));
  const KeychainOutcome outcome = co_await runJob(probe);
  if (backend_ != Backend::undecided) co_return;  // a concurrent first caller decided meanwhile
  if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound) {
    backend_ = Backend::keychain;
    shell::EventLog::instance().add("app", "secure store: system keychain");
  } else {
    backend_ = Backend::ownerOnlyFile;
    shell::EventLog::instance().add("app", "secure store: owner-only file (no keychain: " +
                                               outcome.errorText.toStdString() + ")");
  }
}

QCoro::Task<std::optional<std::string>> SecureStore::read(std::string key) {
  co_await chooseBackend();
  if (backend_ == Backend::ownerOnlyFile) {
    try {
      co_return file_.read(key);
    } catch (const std::exception& error) {
      throw SecureStoreError(error.what());
    }
  }
  QKeychain::ReadPasswordJob job(serviceName_);
  job.setKey(QString::fromStdString(key));
  const KeychainOutcome outcome = co_await runJob(job);
  if (outcome.error == QKeychain::EntryNotFound) co_return std::nullopt;
  if (outcome.error != QKeychain::NoError) throw SecureStoreError(outcome.errorText.toStdString());
  co_return outcome.data.toStdString();
}

QCoro::Task<void> SecureStore::write(std::string key, std::string value) {
  co_await chooseBackend();
  if (backend_ == Backend::ownerOnlyFile) {
    try {
      file_.write(key, value);
    } catch (const std::exception& error) {
      throw SecureStoreError(error.what());
    }
    co_return;
  }
  QKeychain::WritePasswordJob job(serviceName_);
  job.setKey(QString::fromStdString(key));
  job.setBinaryData(QByteArray::fromStdString(value));
  const KeychainOutcome outcome = co_await runJob(job);
  if (outcome.error != QKeychain::NoError) throw SecureStoreError(outcome.errorText.toStdString());
}

QCoro::Task<void> SecureStore::remove(std::string key) {
  co_await chooseBackend();
  if (backend_ == Backend::ownerOnlyFile) {
    try {
      file_.remove(key);
    } catch (const std::exception& error) {
      throw SecureStoreError(error.what());
    }
    co_return;
  }
  QKeychain::DeletePasswordJob job(serviceName_);
  job.setKey(QString::fromStdString(key));
  const KeychainOutcome outcome = co_await runJob(job);
  if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
    throw SecureStoreError(outcome.errorText.toStdString());
  }
}

}  // namespace orbiq::storage
