#include "client/shell/screens/browser_opener.h"

#include "client/shell/about_rules.h"

#include <QDesktopServices>

namespace orbiq::shell {

bool openSystemBrowser(const QUrl& address) { return QDesktopServices::openUrl(address); }

std::optional<QString> openInBrowser(const BrowserOpener& opener, const QString& address) {
  if (isBrowserAddress(address.toStdString()) && opener && opener(QUrl(address, QUrl::StrictMode))) return std::nullopt;
  return QStringLiteral("无法打开浏览器");
}

}  // namespace orbiq::shell
