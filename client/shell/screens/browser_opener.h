#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orbiq::shell {

// Hands an address to the system's browser; false when none starts. A test
// hands a recorder instead.
using BrowserOpener = std::function<bool(const QUrl&)>;

bool openSystemBrowser(const QUrl& address);

// Opens an http or https address; anything else, or a browser that does not
// start, is the error notice "无法打开浏览器" it returns.
std::optional<QString> openInBrowser(const BrowserOpener& opener, const QString& address);

}  // namespace orbiq::shell
