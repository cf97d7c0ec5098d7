#include "client/shell/screens/url_opener.h"

#include <QDesktopServices>

namespace orbiq::shell {

bool openInSystemBrowser(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace orbiq::shell
