#include "client/shell/screens/node_picker_model.h"

#include "client/connection/config_store.h"
#include "client/connection/node_picker_rules.h"
#include "client/connection/tunnel_controller.h"
#include "client/connection/tunnel_settings.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/detached.h"
#include "client/storage/preferences_store.h"

#include <QPointer>
#include <QVariantMap>

namespace orbiq::shell {

namespace {

using connection::settings_keys::selectedNode;

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// The picker shows failures of neither the test nor the refresh.
bool showNothing(std::exception_ptr) { return false; }

}  // namespace

NodePickerModel::NodePickerModel(QObject* parent) : ServicesViewModel(parent) {
  connect(&testAction_, &ScreenAction::changed, this, &NodePickerModel::changed);
  connect(&refreshAction_, &ScreenAction::changed, this, &NodePickerModel::changed);
  connect(this, &ServicesViewModel::servicesChanged, this, &NodePickerModel::rebuild);
}

void NodePickerModel::attached(ScreenServices& services) {
  if (services.configs() != nullptr) {
    connect(services.configs(), &connection::ConfigStore::changed, this, &NodePickerModel::rebuild);
  }
  if (services.tunnel() != nullptr) {
    connect(services.tunnel(), &connection::TunnelController::changed, this, &NodePickerModel::rebuild);
  }
}

bool NodePickerModel::testEnabled() const {
  return services() != nullptr && services()->tunnel() != nullptr &&
         connection::latencyTestEnabled(testing(), nodeCount_);
}

void NodePickerModel::rebuild() {
  const ScreenServices* parts = services();
  const connection::ConfigStore* configs = parts != nullptr ? parts->configs() : nullptr;
  const connection::ClientConfig empty;
  const connection::ClientConfig& config = configs != nullptr && configs->config() ? *configs->config() : empty;
  const std::optional<std::string> stored =
      parts != nullptr && parts->preferences() != nullptr ? parts->preferences()->text(selectedNode) : std::nullopt;
  const std::optional<std::string> selection = connection::effectiveSelection(stored, config.nodes);
  const connection::NodeHealthMap noHealth;
  const connection::NodeHealthMap& health =
      parts != nullptr && parts->tunnel() != nullptr ? parts->tunnel()->nodeHealth() : noHealth;

  QVariantList groups;
  // The list is one Tab stop, the arrows moving between its rows: the chosen
  // row is the stop, the first one while the choice is automatic.
  int position = 0;
  for (const connection::NodeSection& section : connection::nodeSections(config)) {
    QVariantList entries;
    for (const connection::Node& node : section.nodes) {
      const auto record = health.find(node.id);
      const connection::LatencyBadge badge =
          connection::latencyBadge(record != health.end() ? &record->second : nullptr);
      entries.append(QVariantMap{{QStringLiteral("id"), text(node.id)},
                                 {QStringLiteral("name"), text(node.name)},
                                 {QStringLiteral("flag"), text(connection::flagSource(node))},
                                 {QStringLiteral("latency"), text(badge.text)},
                                 {QStringLiteral("latencyTone"), text(connection::latencyTone(badge.band))},
                                 {QStringLiteral("selected"), selection == node.id},
                                 {QStringLiteral("position"), position},
                                 {QStringLiteral("tabStop"), selection ? selection == node.id : position == 0}});
      ++position;
    }
    groups.append(QVariantMap{{QStringLiteral("header"), text(section.header)}, {QStringLiteral("entries"), entries}});
  }

  // The controller notifies every second while connected: leave the delegates
  // alone unless something shown has changed.
  const bool automatic = !selection.has_value();
  if (groups == groups_ && automatic == automaticSelected_ && config.nodes.size() == nodeCount_) return;
  groups_ = std::move(groups);
  automaticSelected_ = automatic;
  nodeCount_ = config.nodes.size();
  emit changed();
}

void NodePickerModel::select(const QString& nodeId) { choose(nodeId.toStdString()); }

void NodePickerModel::selectAutomatic() { choose(std::nullopt); }

void NodePickerModel::choose(const std::optional<std::string>& nodeId) {
  ScreenServices* parts = services();
  if (parts == nullptr || parts->preferences() == nullptr) return;
  storage::PreferencesStore& preferences = *parts->preferences();
  if (!connection::selectionChanges(preferences.text(selectedNode), nodeId)) return;
  // A write that missed the disk still holds for this run.
  const bool saved = nodeId ? preferences.setText(selectedNode, *nodeId) : preferences.remove(selectedNode);
  if (!saved) diagnostics::EventLog::instance().add("app", std::string("preference not saved: ") + selectedNode);
  rebuild();
  // The outcome shows as the tunnel's state on the home screen.
  if (parts->tunnel() != nullptr) runtime::startDetached(parts->tunnel()->reload());
}

void NodePickerModel::testLatency() {
  if (!testEnabled()) return;
  QPointer<connection::TunnelController> tunnel = services()->tunnel();
  testAction_.run(
      [tunnel]() -> QCoro::Task<void> {
        if (tunnel) co_await tunnel->measureAll();
      },
      showNothing);
}

void NodePickerModel::refresh() {
  if (services() == nullptr || services()->configs() == nullptr) return;
  QPointer<connection::ConfigStore> configs = services()->configs();
  refreshAction_.run(
      [configs]() -> QCoro::Task<void> {
        if (configs) co_await configs->refresh(true);
      },
      showNothing);
}

}  // namespace orbiq::shell
