// The rule-set store against a scripted download: versions, pointer, pruning
// and every failure falling back to the last verified copy.
#include "client/connection/rule_set_store.h"

#include "client/account/api_exception.h"
#include "client/diagnostics/event_log.h"
#include "client/testing/event_log_lines.h"
#include "client/testing/run_task.h"
#include "common/sha256.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace orbiq::connection {
namespace {

namespace fs = std::filesystem;
using testing_support::runTask;

class RuleSets : public ::testing::Test {
 protected:
  RuleSets()
      : store_(folder(), [this](std::string url, std::size_t limit) -> QCoro::Task<std::string> {
          downloads_.push_back(url);
          limits_.push_back(limit);
          const auto served = served_.find(url);
          if (served == served_.end()) throw account::ApiException(0, "network", "网络连接失败，请检查网络后重试");
          if (served->second.size() > limit) throw account::ApiException(200, "too_large", "文件过大");
          co_return std::string(served->second);  // a copy: co_return moves from lvalues
        }) {}

  fs::path folder() const { return fs::path(home_.path().toStdString()) / "rules"; }

  // Serves the bytes at a URL and answers the reference to them.
  RuleSetRef serve(const std::string& url, const std::string& bytes) {
    served_[url] = bytes;
    return RuleSetRef{url, sha256Hex(bytes)};
  }

  std::vector<std::string> filesOf(const std::string& tag) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(tag)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string pointer(const std::string& tag) const {
    std::ifstream file(folder() / (tag + ".current"));
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  QTemporaryDir home_;
  std::map<std::string, std::string> served_;
  std::vector<std::string> downloads_;
  std::vector<std::size_t> limits_;
  RuleSetStore store_;
};

TEST_F(RuleSets, DownloadsVerifiesAndKeepsTheNewAndThePreviousVersion) {
  const RuleSetRef a = serve("https://h/a", "version A");
  const RuleSetRef b = serve("https://h/b", "version B");
  const RuleSetRef c = serve("https://h/c", "version C");
  for (const RuleSetRef& reference : {a, b, c}) {
    const auto entry = runTask(store_.ensure("geosite-cn", reference));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->sha256, reference.sha256);
    EXPECT_EQ(entry->path, (folder() / ("geosite-cn-" + reference.sha256 + ".srs")).string());
  }
  std::vector<std::string> expected{"geosite-cn-" + b.sha256 + ".srs", "geosite-cn-" + c.sha256 + ".srs",
                                    "geosite-cn.current"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesOf("geosite-cn"), expected) << "after C only B and C remain";
  EXPECT_EQ(pointer("geosite-cn"), c.sha256);
  EXPECT_EQ(limits_, (std::vector<std::size_t>(3, 20u << 20)));
}

TEST_F(RuleSets, AnUnchangedReferenceIsNotDownloadedAgain) {
  const RuleSetRef a = serve("https://h/a", "version A");
  runTask(store_.ensure("geoip-cn", a));
  fs::remove(folder() / "geoip-cn.current");
  const auto entry = runTask(store_.ensure("geoip-cn", a));
  ASSERT_TRUE(entry);
  EXPECT_EQ(downloads_.size(), 1u);
  EXPECT_EQ(pointer("geoip-cn"), a.sha256) << "the pointer is written again";
}

TEST_F(RuleSets, FailuresKeepTheLastVerifiedCopy) {
  const RuleSetRef a = serve("https://h/a", "version A");
  ASSERT_TRUE(runTask(store_.ensure("geosite-cn", a)));
  struct Case {
    const char* name;
    RuleSetRef reference;
    const char* logLine;
  } cases[] = {
      {"unreachable", RuleSetRef{"https://h/missing", std::string(64, 'b')},
       "geosite-cn download failed: ApiException, keeping previous"},
      {"too large", serve("https://h/huge", std::string((20u << 20) + 1, 'x')),
       "geosite-cn download failed: ApiException, keeping previous"},
      {"other bytes", RuleSetRef{"https://h/a", std::string(64, 'c')}, "geosite-cn hash mismatch, keeping previous"},
      {"malformed hash", RuleSetRef{"https://h/a", "ABC"}, nullptr},
  };
  for (const auto& [name, reference, logLine] : cases) {
    const auto entry = runTask(store_.ensure("geosite-cn", reference));
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(entry->sha256, a.sha256) << name;
    EXPECT_EQ(pointer("geosite-cn"), a.sha256) << name;
    if (logLine != nullptr) {
      EXPECT_TRUE(testing_support::eventLogHas(logLine)) << name;
    }
  }
  EXPECT_EQ(runTask(store_.ensure("geoip-cn", std::nullopt)), std::nullopt) << "never had one";
}

TEST_F(RuleSets, ADamagedOrMissingVersionIsNeverUsed) {
  const RuleSetRef a = serve("https://h/a", "version A");
  runTask(store_.ensure("geosite-cn", a));
  const fs::path version = folder() / ("geosite-cn-" + a.sha256 + ".srs");
  std::ofstream(version) << "tampered";
  EXPECT_EQ(runTask(store_.current("geosite-cn")), std::nullopt);
  fs::remove(version);
  EXPECT_EQ(runTask(store_.current("geosite-cn")), std::nullopt);
  ASSERT_TRUE(runTask(store_.ensure("geosite-cn", a))) << "the same reference downloads it again";
  EXPECT_EQ(downloads_.size(), 2u);

  std::ofstream(folder() / "geosite-cn.current") << "../../../etc/passwd";
  EXPECT_EQ(runTask(store_.current("geosite-cn")), std::nullopt) << "a pointer that is not a hash names nothing";
}

TEST_F(RuleSets, PrepareHandlesGeositeThenGeoip) {
  ClientConfig config;
  config.geositeCn = serve("https://h/site", "sites");
  config.geoipCn = RuleSetRef{"https://h/nowhere", std::string(64, 'd')};
  const auto entries = runTask(store_.prepare(config));
  ASSERT_EQ(entries.size(), 1u) << "a tag without an entry is left out";
  EXPECT_TRUE(entries.contains("geosite-cn"));
  EXPECT_EQ(downloads_, (std::vector<std::string>{"https://h/site", "https://h/nowhere"}));
}

TEST_F(RuleSets, PrepareHandsOutOnlyRuleSetsThatFitOneStartLineTogether) {
  struct Case {
    const char* name;
    std::size_t geositeBytes;
    std::size_t geoipBytes;
    std::size_t entries;
  };
  const Case cases[] = {
      {"each 10 MiB", 10u << 20, 10u << 20, 0},
      {"one of 20 MiB alone", 20u << 20, 0, 0},
      {"together at the bound", RuleSetStore::startLineShare - (1u << 20), 1u << 20, 2},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ClientConfig config;
    config.geositeCn = serve(std::string("https://h/site/") + testCase.name, std::string(testCase.geositeBytes, 's'));
    config.geoipCn = serve(std::string("https://h/ip/") + testCase.name, std::string(testCase.geoipBytes, 'i'));
    const auto entries = runTask(store_.prepare(config));
    EXPECT_EQ(entries.size(), testCase.entries);
    if (testCase.entries == 0) {
      EXPECT_TRUE(testing_support::eventLogHas("rule sets too large for the helper"));
      // Kept on disk all the same: a later, smaller version of the other set may fit.
      EXPECT_TRUE(runTask(store_.current("geosite-cn")));
    }
  }
}

}  // namespace
}  // namespace orbiq::connection
