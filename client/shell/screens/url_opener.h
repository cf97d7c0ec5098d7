#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orbiq::shell {

// Opens an address in the system browser and says whether one started; a
// test hands a recorder instead.
using UrlOpener = std::function<bool(const QUrl&)>;

bool openInSystemBrowser(const QUrl& url);

// Opens an http or https address; anything else, or a browser that does not
// start, is the error notice "无法打开浏览器" it returns.
std::optional<QString> openInBrowser(const UrlOpener& opener, const QString& address);

}  // namespace orbiq::shell
