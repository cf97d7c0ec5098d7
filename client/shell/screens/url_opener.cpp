#include "client/shell/screens/url_opener.h"

#include "client/shell/about_rules.h"

#include <QDesktopServices>

namespace orbiq::shell {

bool openInSystemBrowser(const QUrl& url) { return QDesktopServices::openUrl(url); }

std::optional<QString> openInBrowser(const UrlOpener& opener, const QString& address) {
  if (isBrowserAddress(address.toStdString()) && opener && opener(QUrl(address, QUrl::StrictMode))) return std::nullopt;
  return QStringLiteral("无法打开浏览器");
}

}  // namespace orbiq::shell
