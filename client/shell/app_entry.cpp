#include "client/shell/app_entry.h"

#include <QQuickWindow>
#include <QtGlobal>

#include <type_traits>

#include "client/shell/application.h"

// The only symbol app.so exports.
extern "C" Q_DECL_EXPORT QWindow* orbiq_app_start(const QStringList& arguments) {
  return orbiq::shell::startApplication(arguments);
}

// The exported function has exactly the host's signature.
static_assert(std::is_same_v<decltype(&orbiq_app_start), orbiq::shell::AppEntry>);
