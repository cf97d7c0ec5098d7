// The engine process as the session runs it, on Windows: this program copied
// in as "engine.exe" plays the engine (its part chosen by an environment
// variable, which the engine inherits).

#include "common/json_tree.h"
#include "common/random.h"
#include "helper/engine/engine_process.h"
#include "helper/validator/config_validator.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace nexgate {
namespace {

using namespace std::chrono_literals;

constexpr const char* engineRoleVariable = "ORBIQ_WINE_ENGINE";

// "noisy": 10,000 bytes of error output ending in "END", then exit.
// "report": what its working folder holds, then exit. "idle": stays.
bool playEngineRole() {
  const char* role = std::getenv(engineRoleVariable);
  if (role == nullptr) return false;
  const std::string part = role;
  if (part == "noisy") {
    std::cerr << std::string(9997, 'x') << "END\n";
  } else if (part == "report") {
    std::ifstream config("config.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    std::cerr << "config=" << text << "\n";
  } else if (part == "idle") {
    std::this_thread::sleep_for(120s);
  }
  std::cerr.flush();
  std::_Exit(0);
}
[[maybe_unused]] const bool engineRolePlayed = playEngineRole();

std::filesystem::path ownPath() {
  wchar_t buffer[MAX_PATH] = {};
  return std::filesystem::path(std::wstring(buffer, ::GetModuleFileNameW(nullptr, buffer, MAX_PATH)));
}

class Folder {
 public:
  Folder() : path_(std::filesystem::temp_directory_path() / ("orbiq-engine-" + orbiq::secureRandomHex(6))) {
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class WineEngine : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy_file(ownPath(), engines_.path() / "engine.exe"); }

  std::shared_ptr<EngineProcess> start(const char* role) {
    auto parsed = orbiq::json::parse(R"({"log":{"level":"warn"}})");
    ValidatedConfig config;
    config.root = std::move(*parsed.value);
    ::SetEnvironmentVariableA(engineRoleVariable, role);
    const EngineLaunch launch{engines_.path().string(), 400ms, 800ms, working_.path().string(), EngineIdentity{}, {}};
    EngineStart started = startEngine(config, {}, launch);
    ::SetEnvironmentVariableA(engineRoleVariable, nullptr);
    if (started.failure) ADD_FAILURE() << started.failure->message();
    return std::dynamic_pointer_cast<EngineProcess>(started.engine);
  }

  static bool waitUntilEnded(const EngineProcess& engine) {
    for (int i = 0; i < 100 && engine.alive(); ++i) std::this_thread::sleep_for(50ms);
    return !engine.alive();
  }

  Folder engines_;
  Folder working_;
};

TEST_F(WineEngine, ExitDetailIsTheTailOfTheErrorOutput) {
  const auto engine = start("noisy");
  ASSERT_TRUE(engine);
  ASSERT_TRUE(waitUntilEnded(*engine));
  const std::string detail = engine->exitDetail();
  EXPECT_EQ(detail.size(), 300u);
  EXPECT_TRUE(detail.ends_with("END")) << detail.substr(detail.size() - 10);
  engine->stop();
}

TEST_F(WineEngine, TheEngineReadsTheValidatedDocumentInItsWorkingFolder) {
  const auto engine = start("report");
  ASSERT_TRUE(engine);
  EXPECT_TRUE(std::filesystem::path(engine->folder()).filename().string().starts_with("tun-"));
  ASSERT_TRUE(waitUntilEnded(*engine));
  EXPECT_EQ(engine->exitDetail(), R"(config={"log":{"level":"warn"}})");
  engine->stop();
  EXPECT_FALSE(std::filesystem::exists(engine->folder()));
}

TEST_F(WineEngine, StopEndsAnEngineThatStaysAndRemovesItsFolder) {
  const auto engine = start("idle");
  ASSERT_TRUE(engine);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(engine->alive());
  std::atomic<bool> exitReported = false;
  engine->setExitHandler([&] { exitReported = true; });
  const auto begin = std::chrono::steady_clock::now();
  engine->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  EXPECT_FALSE(engine->alive());
  EXPECT_FALSE(std::filesystem::exists(engine->folder()));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(exitReported) << "a stop the session asked for is never an engine failure";
}

TEST_F(WineEngine, WithoutAnEngineProgramTheStartFailsAndLeavesNoFolder) {
  std::filesystem::remove(engines_.path() / "engine.exe");
  auto parsed = orbiq::json::parse("{}");
  ValidatedConfig config;
  config.root = std::move(*parsed.value);
  const EngineLaunch launch{engines_.path().string(), 400ms, 800ms, working_.path().string(), EngineIdentity{}, {}};
  const EngineStart started = startEngine(config, {}, launch);
  ASSERT_TRUE(started.failure);
  EXPECT_EQ(started.failure->message(), "engine_failed: engine binary missing");
  EXPECT_TRUE(std::filesystem::is_empty(working_.path()));
}

}  // namespace
}  // namespace nexgate
