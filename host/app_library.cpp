#include "host/app_library.h"

#include <QLibrary>

namespace orbiq::host {

AppLibrary loadAppLibrary(const QString& executableFolder) {
  AppLibrary result;
  // Never unloaded: the client's objects live until the process ends.
  auto* library = new QLibrary(executableFolder + QStringLiteral("/data/app.so"));
  if (!library->load()) {
    result.error = QStringLiteral("cannot load the client library: ") + library->errorString();
    delete library;
    return result;
  }
  result.entry = reinterpret_cast<shell::AppEntry>(library->resolve(shell::appEntrySymbol));
  if (result.entry == nullptr) {
    result.error = QStringLiteral("the client library has no entry point: ") + library->errorString();
  }
  return result;
}

}  // namespace orbiq::host
