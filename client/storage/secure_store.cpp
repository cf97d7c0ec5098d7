#include "client/storage/secure_store.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string_view>

#include "client/runtime/background_work.h"
#include "client/runtime/detached.h"
#include "client/diagnostics/event_log.h"
#include "common/platform/file_replace.h"

namespace orbiq::storage {
namespace {

constexpr const char* probeKey = "orbiq-keychain-probe";

struct KeychainOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QString errorText;
  QByteArray data;
};

// Runs one keychain job for at most the limit. The job runs on a thread of its
// own with its own event loop: connecting to a hung or locked keychain service
// blocks the calling thread, which must never be the UI thread. A job that
// overruns finishes on its thread and its outcome is dropped; none then.
QCoro::Task<std::optional<KeychainOutcome>> runJob(std::function<QKeychain::Job*()> make,
                                                   std::chrono::milliseconds limit) {
  std::function<KeychainOutcome()> work = [make = std::move(make)] {
    const std::unique_ptr<QKeychain::Job> job(make());
    job->setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    KeychainOutcome outcome{job->error(), job->errorString(), {}};
    if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(job.get())) outcome.data = reading->binaryData();
    return outcome;
  };
  co_return co_await runtime::runInBackground(std::move(work), limit);
}

std::function<QKeychain::Job*()> readJob(QString service, std::string key) {
  return [service = std::move(service), key = std::move(key)]() -> QKeychain::Job* {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(QString::fromStdString(key));
    return job;
  };
}

void logLine(const std::string& text) { diagnostics::EventLog::instance().add("app", text); }

constexpr std::string_view keychainName = "keychain";
constexpr std::string_view fileName = "owner-only file";

}  // namespace

SecureStore::SecureStore(QString serviceName, std::filesystem::path fallbackFile, QObject* parent,
                         std::chrono::milliseconds keychainLimit)
    : QObject(parent),
      serviceName_(std::move(serviceName)),
      file_(fallbackFile),
      choiceFile_(fallbackFile.string() + ".backend"),
      keychainLimit_(keychainLimit) {}

void SecureStore::useOwnerOnlyFile() {
  backend_ = Backend::ownerOnlyFile;
  keychainSkipped_ = true;
}

void SecureStore::rememberChoice() const {
  const std::string_view name = backend_ == Backend::keychain ? keychainName : fileName;
  std::error_code ignored;
  std::filesystem::create_directories(choiceFile_.parent_path(), ignored);
  if (!replaceFileAtomically(choiceFile_, name, 0600)) logLine("secure store: the choice could not be saved");
}

QCoro::Task<void> SecureStore::chooseBackend() {
  if (backend_ != Backend::undecided) co_return;
  // An earlier run's choice holds: a token kept in the file must still be
  // found once a keychain service appears.
  std::ifstream remembered(choiceFile_);
  std::string choice;
  std::getline(remembered, choice);
  if (choice == fileName) {
    backend_ = Backend::ownerOnlyFile;
    logLine("secure store: owner-only file (chosen before)");
    co_return;
  }
  const std::optional<KeychainOutcome> outcome = co_await runJob(readJob(serviceName_, probeKey), keychainLimit_);
  if (backend_ != Backend::undecided) co_return;  // a concurrent first caller decided meanwhile
  if (outcome && (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound)) {
    backend_ = Backend::keychain;
    logLine("secure store: system keychain");
    if (choice != keychainName) rememberChoice();
    co_return;
  }
  backend_ = Backend::ownerOnlyFile;
  const std::string why = outcome ? outcome->errorText.toStdString() : std::string("it did not answer in time");
  if (choice == keychainName) {
    // The keychain of earlier runs holds their secrets: one slow start must not
    // turn away from it for good, so the choice stays and the next start asks again.
    logLine("secure store: owner-only file for this run (the keychain chosen before: " + why + ")");
    co_return;
  }
  logLine("secure store: owner-only file (no keychain: " + why + ")");
  rememberChoice();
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
  const std::optional<KeychainOutcome> outcome = co_await runJob(readJob(serviceName_, key), keychainLimit_);
  if (!outcome) {
    logLine("secure store: the keychain did not answer in time, reading " + key + " as no value");
    co_return std::nullopt;
  }
  if (outcome->error == QKeychain::EntryNotFound) co_return std::nullopt;
  if (outcome->error != QKeychain::NoError) throw SecureStoreError(outcome->errorText.toStdString());
  co_return outcome->data.toStdString();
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
  std::function<QKeychain::Job*()> writing = [service = serviceName_, key, value]() -> QKeychain::Job* {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(QString::fromStdString(key));
    job->setBinaryData(QByteArray::fromStdString(value));
    return job;
  };
  const std::optional<KeychainOutcome> outcome = co_await runJob(std::move(writing), keychainLimit_);
  if (!outcome) throw SecureStoreError("the keychain did not answer in time");
  if (outcome->error != QKeychain::NoError) throw SecureStoreError(outcome->errorText.toStdString());
}

QCoro::Task<void> SecureStore::remove(std::string key) {
  co_await chooseBackend();
  // From both places: a secret must not outlive a sign-out in the store that
  // was not chosen this time.
  std::optional<std::string> failure;
  try {
    file_.remove(key);
  } catch (const std::exception& error) {
    if (backend_ == Backend::ownerOnlyFile) failure = error.what();
  }
  std::function<QKeychain::Job*()> deleting = [service = serviceName_, key]() -> QKeychain::Job* {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(QString::fromStdString(key));
    return job;
  };
  if (backend_ == Backend::ownerOnlyFile) {
    // Cleaning the keychain is a courtesy here: a keychain that does not answer
    // must not hold up a sign-out, so nobody waits for it.
    if (!keychainSkipped_) {
      runtime::startDetached([](std::function<QKeychain::Job*()> job, std::chrono::milliseconds limit)
                                 -> QCoro::Task<void> { co_await runJob(std::move(job), limit); }(
                                     std::move(deleting), keychainLimit_));
    }
    if (failure) throw SecureStoreError(*failure);
    co_return;
  }
  const std::optional<KeychainOutcome> outcome = co_await runJob(std::move(deleting), keychainLimit_);
  if (!outcome) {
    failure = "the keychain did not answer in time";
  } else if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound) {
    failure = outcome->errorText.toStdString();
  }
  if (failure) throw SecureStoreError(*failure);
}

}  // namespace orbiq::storage
