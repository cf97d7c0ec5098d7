#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "client/diagnostics/event_log.h"
#include "client/storage/owner_only_secret_file.h"
#include "client/storage/preferences_store.h"
#include "client/storage/secure_store.h"
#include "client/testing/run_task.h"

namespace orbiq::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::runTask;
using namespace std::chrono_literals;

unsigned permissions(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 0777;
}

TEST(OwnerOnlySecretFile, KeepsSecretsForItsOwnerOnly) {
  QTemporaryDir folder;
  const fs::path file = fs::path(folder.path().toStdString()) / "state" / "secrets.json";
  const OwnerOnlySecretFile secrets(file);
  EXPECT_EQ(secrets.read("rt"), std::nullopt);  // no file yet
  secrets.write("rt", "refresh-1");
  secrets.write("ck", "a2V5");
  secrets.write("rt", "refresh-2");
  EXPECT_EQ(OwnerOnlySecretFile(file).read("rt"), "refresh-2");  // a fresh reader sees the file
  EXPECT_EQ(permissions(file), 0600u);
  EXPECT_EQ(permissions(file.parent_path()), 0700u);
  // Nothing but the file itself is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  secrets.remove("rt");
  secrets.remove("never-there");
  EXPECT_EQ(secrets.read("rt"), std::nullopt);
  EXPECT_EQ(secrets.read("ck"), "a2V5");
}

TEST(OwnerOnlySecretFile, DamagedFileIsAnErrorNotAnEmptyStore) {
  QTemporaryDir folder;
  const fs::path file = fs::path(folder.path().toStdString()) / "secrets.json";
  std::ofstream(file) << "{not json";
  const OwnerOnlySecretFile secrets(file);
  EXPECT_THROW(secrets.read("rt"), std::runtime_error);
  // Writing would throw away the other secrets of a damaged file: it fails too.
  EXPECT_THROW(secrets.write("rt", "x"), std::runtime_error);
}

TEST(PreferencesStore, ValuesSurviveAReload) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("Orbiq.conf"));
  {
    const auto store = PreferencesStore::load(file);
    EXPECT_EQ(store->text("device_id"), std::nullopt);
    EXPECT_TRUE(store->setText("device_id", "0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(store->setJson("hosts", nlohmann::json::parse(R"({"p":null,"b":["a.example.com"],"s":null})")));
    EXPECT_TRUE(store->setText("mode", "global"));
    EXPECT_TRUE(store->setText("email", "用户@example.com"));
    EXPECT_TRUE(store->remove("mode"));
  }
  const auto reloaded = PreferencesStore::load(file);
  EXPECT_EQ(reloaded->text("device_id"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(reloaded->json("hosts"), nlohmann::json::parse(R"({"p":null,"b":["a.example.com"],"s":null})"));
  EXPECT_EQ(reloaded->text("mode"), std::nullopt);
  EXPECT_EQ(reloaded->text("email"), "用户@example.com");
  EXPECT_TRUE(reloaded->setText("capabilities", "not json"));
  EXPECT_EQ(reloaded->json("capabilities"), std::nullopt);
}

TEST(PreferencesStore, AWriteThatCannotReachTheDiskSaysSo) {
  QTemporaryDir folder;
  const std::string place = folder.filePath(QStringLiteral("settings")).toStdString();
  fs::create_directory(place);
  const auto store = PreferencesStore::load(QString::fromStdString(place + "/Orbiq.conf"));
  // The folder turns into a file: no one, not even root, can write below it.
  fs::remove(place);
  std::ofstream(place) << "in the way";
  EXPECT_FALSE(store->setText("mode", "global"));
  EXPECT_EQ(store->text("mode"), "global") << "kept for this run";
  EXPECT_FALSE(store->setJson("hosts", nlohmann::json::object()));
  EXPECT_FALSE(store->remove("mode"));
}

TEST(PreferencesStore, UnreadableFileFailsTheLoad) {
  // A folder where the file should be cannot be read, not even by root.
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("Orbiq.conf"));
  fs::create_directory(file.toStdString());
  EXPECT_THROW(PreferencesStore::load(file), std::runtime_error);
}

TEST(SecureStore, FallsBackToTheOwnerOnlyFileWithoutAKeychainService) {
  // No session bus, so no Secret Service: the probe fails and the file serves.
  const QByteArray busBefore = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orbiq-test-bus");
  QTemporaryDir folder;
  const fs::path file = fs::path(folder.path().toStdString()) / "secrets.json";
  SecureStore store(QStringLiteral("OrbiqTest"), file);
  EXPECT_EQ(runTask(store.read("rt")), std::nullopt);
  EXPECT_EQ(store.backend(), SecureStore::Backend::ownerOnlyFile);
  runTask(store.write("rt", "secret-refresh"));
  EXPECT_EQ(runTask(store.read("rt")), "secret-refresh");
  EXPECT_EQ(OwnerOnlySecretFile(file).read("rt"), "secret-refresh");
  runTask(store.remove("rt"));
  EXPECT_EQ(runTask(store.read("rt")), std::nullopt);
  const auto lines = diagnostics::EventLog::instance().lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("[app] secure store: owner-only file") != std::string::npos;
  }));
  if (busBefore.isNull()) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    qputenv("DBUS_SESSION_BUS_ADDRESS", busBefore);
  }
}

// A session bus that takes connections and never answers, as a hung daemon would.
class SilentBus {
 public:
  SilentBus() {
    path_ = fs::path(folder_.path().toStdString()) / "bus";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    previous_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path_.string()).c_str());
  }
  ~SilentBus() {
    ::close(listener_);
    if (previous_.isNull()) {
      qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      qputenv("DBUS_SESSION_BUS_ADDRESS", previous_);
    }
  }
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;

 private:
  QTemporaryDir folder_;
  fs::path path_;
  int listener_ = -1;
  QByteArray previous_;
};

TEST(SecureStore, AKeychainThatNeverAnswersCostsOnlyTheLimit) {
  auto bus = std::make_unique<SilentBus>();
  QTemporaryDir folder;
  const fs::path file = fs::path(folder.path().toStdString()) / "secrets.json";
  SecureStore store(QStringLiteral("OrbiqTest"), file, nullptr, 300ms);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runTask(store.read("rt")), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "start-up is not held up";
  EXPECT_EQ(store.backend(), SecureStore::Backend::ownerOnlyFile);
  // The bus goes away, so the abandoned keychain thread ends before the process does.
  bus.reset();
  testing_support::spinEventLoop(1s);
}

TEST(SecureStore, TheChoiceOfAnEarlierRunHolds) {
  QTemporaryDir folder;
  const fs::path file = fs::path(folder.path().toStdString()) / "secrets.json";
  {
    // No keychain the first time: the token goes to the file, and the choice is kept.
    const QByteArray busBefore = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orbiq-test-bus");
    SecureStore first(QStringLiteral("OrbiqTest"), file, nullptr, 300ms);
    runTask(first.write("rt", "kept-in-the-file"));
    EXPECT_EQ(first.backend(), SecureStore::Backend::ownerOnlyFile);
    if (busBefore.isNull()) {
      qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      qputenv("DBUS_SESSION_BUS_ADDRESS", busBefore);
    }
  }
  std::ifstream choice(file.string() + ".backend");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(choice), {}), "owner-only file");
  // A later run does not ask the keychain again (this one would never answer).
  const SilentBus bus;
  SecureStore later(QStringLiteral("OrbiqTest"), file, nullptr, 10s);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runTask(later.read("rt")), "kept-in-the-file");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(later.backend(), SecureStore::Backend::ownerOnlyFile);
}

std::string rememberedChoice(const fs::path& file) {
  std::ifstream choice(file.string() + ".backend");
  return {std::istreambuf_iterator<char>(choice), {}};
}

long linesContaining(const std::string& text) {
  const auto lines = diagnostics::EventLog::instance().lines();
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(SecureStore, ARememberedKeychainOutlivesARunWithoutAnAnswer) {
  QTemporaryDir folder;
  const fs::path file = fs::path(folder.path().toStdString()) / "secrets.json";
  // An earlier run found the keychain, and the refresh token is kept there.
  std::ofstream(file.string() + ".backend") << "keychain";
  const long fallbacksBefore = linesContaining("owner-only file for this run");
  auto bus = std::make_unique<SilentBus>();
  {
    // This start the keychain does not answer in time: the file serves this run only.
    SecureStore slow(QStringLiteral("OrbiqTest"), file, nullptr, 300ms);
    EXPECT_EQ(runTask(slow.read("rt")), std::nullopt);
    EXPECT_EQ(slow.backend(), SecureStore::Backend::ownerOnlyFile);
    runTask(slow.write("ck", "a2V5"));
    EXPECT_EQ(runTask(slow.read("ck")), "a2V5");
  }
  EXPECT_EQ(rememberedChoice(file), "keychain");
  // The next start asks the keychain again instead of settling for the file.
  SecureStore next(QStringLiteral("OrbiqTest"), file, nullptr, 300ms);
  EXPECT_EQ(runTask(next.read("rt")), std::nullopt);
  EXPECT_EQ(linesContaining("owner-only file for this run"), fallbacksBefore + 2);
  EXPECT_EQ(rememberedChoice(file), "keychain");
  // The abandoned keychain threads end once the bus goes.
  bus.reset();
  testing_support::spinEventLoop(1s);
}

TEST(SecureStore, FileErrorsBecomeSecureStoreErrors) {
  QTemporaryDir folder;
  const fs::path file = fs::path(folder.path().toStdString()) / "secrets.json";
  std::ofstream(file) << "[]";
  SecureStore store(QStringLiteral("OrbiqTest"), file);
  store.useOwnerOnlyFile();
  EXPECT_THROW(runTask(store.read("rt")), SecureStoreError);
  EXPECT_THROW(runTask(store.write("rt", "x")), SecureStoreError);
}

}  // namespace
}  // namespace orbiq::storage
