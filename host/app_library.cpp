#include "host/app_library.h"

namespace orbiq::host {
namespace {

// libcurl brings GnuTLS along for protocols the client never speaks (RTMP,
// LDAP); its set-up when loaded would only cost memory. Whoever uses GnuTLS
// initialises it explicitly, so only the implicit set-up is left out, and
// only while the library loads: programs the client starts never see it.
class WithoutImplicitGnutlsSetUp {
 public:
  WithoutImplicitGnutlsSetUp() : ours_(!qEnvironmentVariableIsSet(variable)) {
    if (ours_) qputenv(variable, "1");
  }
  ~WithoutImplicitGnutlsSetUp() {
    if (ours_) qunsetenv(variable);
  }
  WithoutImplicitGnutlsSetUp(const WithoutImplicitGnutlsSetUp&) = delete;
  WithoutImplicitGnutlsSetUp& operator=(const WithoutImplicitGnutlsSetUp&) = delete;

 private:
  static constexpr const char* variable = "GNUTLS_NO_IMPLICIT_INIT";
  bool ours_;
};

}  // namespace

AppLibrary loadAppLibrary(const QString& executableFolder) {
  AppLibrary result;
  // QLibrary never unloads on destruction: the client's objects live until the process ends.
  result.library = std::make_unique<QLibrary>(executableFolder + QStringLiteral("/data/app.so"));
  const WithoutImplicitGnutlsSetUp quieter;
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
