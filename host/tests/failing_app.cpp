// A client library that cannot create its window.
#include <QWindow>

#include "client/shell/app_entry.h"

extern "C" Q_DECL_EXPORT QWindow* orbiq_app_start(const QStringList&) { return nullptr; }
