#pragma once

#include <QUrl>

#include <functional>

namespace orbiq::shell {

// Opens an address in the system browser and says whether one started; a
// test hands a recorder instead.
using UrlOpener = std::function<bool(const QUrl&)>;

bool openInSystemBrowser(const QUrl& url);

}  // namespace orbiq::shell
