#pragma once

#include "client/shell/screens/screen_action.h"
#include "client/shell/screens/screen_services.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <string>

namespace orbiq::shell {

// The nodes tab: the configuration's nodes by group with their latency, the
// choice between automatic selection and one node (stored as "node_sel" and
// applied to a running tunnel by a reload), the latency test and pull to
// refresh. Follows the configuration store and the tunnel controller, and
// tells QML only when what it shows has changed.
class NodePickerModel : public ServicesViewModel {
  Q_OBJECT
  // Each group as {"header": text (empty: none), "entries": [{"id", "name",
  // "flag", "latency", "latencyTone" (a Theme colour's name; empty: the secondary text colour), "selected"}]}.
  Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
  Q_PROPERTY(bool hasNodes READ hasNodes NOTIFY changed)
  Q_PROPERTY(int nodeCount READ nodeCount NOTIFY changed)
  Q_PROPERTY(bool automaticSelected READ automaticSelected NOTIFY changed)
  Q_PROPERTY(bool testing READ testing NOTIFY changed)
  Q_PROPERTY(bool testEnabled READ testEnabled NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)

 public:
  explicit NodePickerModel(QObject* parent = nullptr);

  QVariantList groups() const { return groups_; }
  bool hasNodes() const { return nodeCount_ > 0; }
  int nodeCount() const { return static_cast<int>(nodeCount_); }
  bool automaticSelected() const { return automaticSelected_; }
  bool testing() const { return testAction_.busy(); }
  bool testEnabled() const;
  bool refreshing() const { return refreshAction_.busy(); }

  Q_INVOKABLE void select(const QString& nodeId);
  Q_INVOKABLE void selectAutomatic();
  // Measures every node's latency; the entries follow each answer.
  Q_INVOKABLE void testLatency();
  // Pull to refresh: a forced fetch of the configuration, failures ignored.
  Q_INVOKABLE void refresh();

 signals:
  void changed();

 private:
  void attached(ScreenServices& services) override;
  void choose(const std::optional<std::string>& nodeId);
  void rebuild();

  QVariantList groups_;
  std::size_t nodeCount_ = 0;
  bool automaticSelected_ = true;
  ScreenAction testAction_;
  ScreenAction refreshAction_;
};

}  // namespace orbiq::shell
