// The nodes tab's view model without a window.
#include "client/shell/screens/node_picker_model.h"

#include "client/diagnostics/event_log.h"
#include "client/shell/tests/node_picker_stand.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace orbiq::shell {
namespace {

using namespace std::chrono_literals;
using connection::TunnelState;
using testing::configuration;
using testing::node;
using testing::NodePicker;
using testing_support::waitUntil;

// An entry of the model's groups, by node id.
QVariantMap entry(const NodePickerModel& model, const QString& id) {
  for (const QVariant& group : model.groups()) {
    for (const QVariant& found : group.toMap().value(QStringLiteral("entries")).toList()) {
      if (found.toMap().value(QStringLiteral("id")) == id) return found.toMap();
    }
  }
  return {};
}

QStringList headers(const NodePickerModel& model) {
  QStringList found;
  for (const QVariant& group : model.groups()) found << group.toMap().value(QStringLiteral("header")).toString();
  return found;
}

TEST_F(NodePicker, ListsTheNodesByGroupAndFollowsTheConfiguration) {
  NodePickerModel model;
  attach(model);
  EXPECT_FALSE(model.hasNodes());
  EXPECT_TRUE(model.groups().isEmpty());
  EXPECT_TRUE(model.automaticSelected());
  EXPECT_FALSE(model.testEnabled()) << "nothing to measure";

  // Two groups, one of them missing from "groups": its nodes come without a header.
  configure(configuration({node("a1", "asia", "jp "), node("x1", "other", "US", "hk"), node("a2", "asia", "XYZ")},
                          {{{"id", "asia"}, {"name", "亚洲"}}}));
  EXPECT_TRUE(model.hasNodes());
  EXPECT_TRUE(model.testEnabled());
  EXPECT_EQ(headers(model), QStringList({QStringLiteral("亚洲"), QString()}));
  const QVariantList asia = model.groups().at(0).toMap().value(QStringLiteral("entries")).toList();
  ASSERT_EQ(asia.size(), 2);
  EXPECT_EQ(asia.at(1).toMap().value(QStringLiteral("id")), QStringLiteral("a2"));
  const QVariantMap first = entry(model, QStringLiteral("a1"));
  EXPECT_EQ(first.value(QStringLiteral("name")), QStringLiteral("节点 a1"));
  EXPECT_EQ(first.value(QStringLiteral("flag")), QStringLiteral("jp "));
  EXPECT_EQ(first.value(QStringLiteral("latency")), QStringLiteral("—"));
  EXPECT_EQ(first.value(QStringLiteral("latencyTone")), QString());
  EXPECT_FALSE(first.value(QStringLiteral("selected")).toBool());
  EXPECT_EQ(entry(model, QStringLiteral("x1")).value(QStringLiteral("flag")), QStringLiteral("hk"))
      << "flag before region";

  // All in one group: no header at all.
  configure(configuration({node("a1", "asia"), node("a2", "asia")}, {{{"id", "asia"}, {"name", "亚洲"}}}));
  EXPECT_EQ(headers(model), QStringList({QString()}));
}

TEST_F(NodePicker, TellsTheScreenOnlyWhenWhatItShowsChanged) {
  configure(configuration({node("a1", "")}));
  NodePickerModel model;
  attach(model);
  QSignalSpy changes(&model, &NodePickerModel::changed);
  // The controller notifies every second while connected (traffic figures).
  emit tunnel_.changed();
  emit configs_.changed();
  EXPECT_EQ(changes.count(), 0);
  configure(configuration({node("a1", ""), node("a2", "")}));
  EXPECT_EQ(changes.count(), 1);
}

TEST_F(NodePicker, AStoredChoiceThatNamesNoNodeShowsAutomatic) {
  configure(configuration({node("a1", ""), node("a2", "")}));
  ASSERT_TRUE(preferences_->setText("node_sel", "gone"));
  NodePickerModel model;
  attach(model);
  EXPECT_TRUE(model.automaticSelected());
  EXPECT_FALSE(entry(model, QStringLiteral("a1")).value(QStringLiteral("selected")).toBool());

  // Choosing automatic clears the stale choice.
  model.selectAutomatic();
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(NodePicker, ChoosingStoresTheChoiceAndReloadsTheTunnelOnlyWhenItChanged) {
  configure(configuration({node("a1", ""), node("a2", "")}));
  NodePickerModel model;
  attach(model);
  connectGlobal();
  ASSERT_EQ(helper_.starts.size(), 1u);

  model.select(QStringLiteral("a2"));
  settle();
  EXPECT_EQ(stored(), "a2");
  EXPECT_FALSE(model.automaticSelected());
  EXPECT_TRUE(entry(model, QStringLiteral("a2")).value(QStringLiteral("selected")).toBool());
  EXPECT_FALSE(entry(model, QStringLiteral("a1")).value(QStringLiteral("selected")).toBool());
  ASSERT_EQ(helper_.starts.size(), 2u) << "a running tunnel is rebuilt with the choice";
  EXPECT_EQ(tunnel_.state(), TunnelState::connected);

  model.select(QStringLiteral("a2"));
  settle();
  EXPECT_EQ(helper_.starts.size(), 2u) << "the same node again changes nothing";

  model.selectAutomatic();
  settle();
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_TRUE(model.automaticSelected());
  EXPECT_EQ(helper_.starts.size(), 3u);

  model.selectAutomatic();
  settle();
  EXPECT_EQ(helper_.starts.size(), 3u);
}

TEST_F(NodePicker, ChoosingWhileDisconnectedOnlyStoresTheChoice) {
  configure(configuration({node("a1", "")}));
  NodePickerModel model;
  attach(model);
  model.select(QStringLiteral("a1"));
  settle();
  EXPECT_EQ(stored(), "a1");
  EXPECT_EQ(helper_.count("start"), 0);
  EXPECT_EQ(tunnel_.state(), TunnelState::disconnected);
}

TEST_F(NodePicker, LatencyTestDisablesTheButtonAndShowsEachAnswer) {
  configure(configuration({node("a1", ""), node("a2", ""), node("a3", "")}));
  const auto endpoint = [](const char* id) { return node(id, "")["server"].get<std::string>() + ":8388"; };
  helper_.latencies[endpoint("a1")] = 149;
  helper_.latencies[endpoint("a2")] = std::nullopt;  // no answer within the time-out
  helper_.latencies[endpoint("a3")] = 400;
  NodePickerModel model;
  attach(model);
  model.testLatency();
  EXPECT_TRUE(model.testing());
  EXPECT_FALSE(model.testEnabled());
  model.testLatency();  // pressed again while it runs: nothing more
  ASSERT_TRUE(waitUntil([&] { return !model.testing(); }, 10s));
  EXPECT_TRUE(model.testEnabled());
  EXPECT_EQ(helper_.count("latency"), 3);

  struct Expected {
    const char* id;
    const char* latency;
    const char* tone;
  } expected[] = {{"a1", "149 ms", "success"}, {"a2", "超时", "danger"}, {"a3", "400 ms", "danger"}};
  for (const auto& row : expected) {
    const QVariantMap shown = entry(model, QString::fromUtf8(row.id));
    EXPECT_EQ(shown.value(QStringLiteral("latency")).toString(), QString::fromUtf8(row.latency)) << row.id;
    EXPECT_EQ(shown.value(QStringLiteral("latencyTone")).toString(), QString::fromUtf8(row.tone)) << row.id;
  }
}

TEST_F(NodePicker, PullToRefreshFetchesAndIgnoresAFailure) {
  configure(configuration({node("a1", "")}));
  NodePickerModel model;
  attach(model);
  model.refresh();
  ASSERT_TRUE(waitUntil([&] { return !model.refreshing(); }, 10s));
  // Other lines may follow it (a slow machine logs its own time-outs).
  const auto lines = diagnostics::EventLog::instance().lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("refresh failed: ") != std::string::npos; }))
      << (lines.empty() ? std::string() : lines.back());
  std::string log;
  for (const std::string& line : lines) log += line + "\n";
  EXPECT_TRUE(model.hasNodes()) << "the held configuration stays\n" << log;
}

}  // namespace
}  // namespace orbiq::shell
