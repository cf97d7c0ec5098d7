#pragma once

#include <QLibrary>
#include <QString>

#include <memory>

#include "client/shell/app_entry.h"

namespace orbiq::host {

struct AppLibrary {
  std::unique_ptr<QLibrary> library;  // destroying it does not unload the library
  shell::AppEntry entry = nullptr;    // null when loading failed
  QString error;
};

// Loads "data/app.so" from the executable's folder and finds the client's
// entry point. The library stays loaded for the life of the process.
AppLibrary loadAppLibrary(const QString& executableFolder);

}  // namespace orbiq::host
