#pragma once

#include <QVariant>

#include <vector>

class QObject;

namespace orbiq::shell {

// Signals a view model's properties one by one: each refresh reads every
// notifying property the model's own class declares and emits the notify
// signal of those whose value moved since the last refresh. A source that
// changes one figure (a statistics tick) then re-evaluates only the bindings
// on that figure, not every binding of the page.
class PropertyChangeNotifier {
 public:
  explicit PropertyChangeNotifier(QObject& owner) : owner_(owner) {}

  // True when any property moved. The first refresh takes the values without signalling.
  bool refresh();

 private:
  QObject& owner_;
  std::vector<QVariant> last_;  // by property, from the class's own first property on
};

}  // namespace orbiq::shell
