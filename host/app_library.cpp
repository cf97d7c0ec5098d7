#include "host/app_library.h"

namespace orbiq::host {

AppLibrary loadAppLibrary(const QString& executableFolder) {
  AppLibrary result;
  // QLibrary never unloads on destruction: the client's objects live until the process ends.
  result.library = std::make_unique<QLibrary>(executableFolder + QStringLiteral("/data/app.so"));
  if (!result.library->load()) {
    result.error = QStringLiteral("cannot load the client library: ") + result.library->errorString();
    return result;
  }
  result.entry = reinterpret_cast<shell::AppEntry>(result.library->resolve(shell::appEntrySymbol));
  if (result.entry == nullptr) {
    result.error = QStringLiteral("the client library has no entry point: ") + result.library->errorString();
  }
  return result;
}

}  // namespace orbiq::host
