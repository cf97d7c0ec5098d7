#include "client/shell/screens/property_change_notifier.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>

namespace orbiq::shell {

bool PropertyChangeNotifier::refresh() {
  const QMetaObject* meta = owner_.metaObject();
  const int first = meta->propertyOffset();
  const bool initial = last_.empty();
  last_.resize(static_cast<std::size_t>(meta->propertyCount() - first));
  bool moved = false;
  for (int index = first; index < meta->propertyCount(); ++index) {
    const QMetaProperty property = meta->property(index);
    if (property.isConstant() || !property.hasNotifySignal()) continue;
    QVariant now = property.read(&owner_);
    QVariant& before = last_[static_cast<std::size_t>(index - first)];
    if (!initial && now == before) continue;
    before = std::move(now);
    if (initial) continue;
    moved = true;
    property.notifySignal().invoke(&owner_, Qt::DirectConnection);
  }
  return moved;
}

}  // namespace orbiq::shell
