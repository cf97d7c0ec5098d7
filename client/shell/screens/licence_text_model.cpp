/*
 * Feeds the licence pages from LicenceFiles: one model shows a single file's text, the other
 * parses the component list into maps for QML. Both read synchronously and then emit changed(), so
 * a page sees the new values as soon as it is notified.
 */
#include "client/shell/screens/licence_text_model.h"

#include "client/account/api_request_rules.h"
#include "client/diagnostics/event_log.h"
#include "client/shell/about_rules.h"

#include <QVariantMap>

namespace orbiq::shell {

void LicenceTextModel::setSource(const QString& source) {
  if (source == source_) return;
  source_ = source;
  // Read before the signal, since source and text share changed(). Setting the same path again
  // returns above, so it does not retry a failed read.
  text_ = source.isEmpty() ? QString() : files_->text(source);
  emit changed();
}

OpenSourceComponentsModel::OpenSourceComponentsModel(QObject* parent) : QObject(parent) {
  load(LicenceFiles::shared());
}

QString OpenSourceComponentsModel::applicationVersion() const {
  return QString::fromUtf8(account::clientVersion.data(), static_cast<qsizetype>(account::clientVersion.size()));
}

void OpenSourceComponentsModel::load(LicenceFiles& files) {
  // Cleared first, so a list that fails to parse leaves the page empty instead of showing the
  // previous entries.
  components_.clear();
  try {
    for (const OpenSourceComponent& component : parseOpenSourceComponents(files.text(listPath).toStdString())) {
      QStringList libraries;
      for (const std::string& library : component.libraries) libraries.append(QString::fromStdString(library));
      components_.append(QVariantMap{{QStringLiteral("name"), QString::fromStdString(component.name)},
                                     {QStringLiteral("version"), QString::fromStdString(component.version)},
                                     {QStringLiteral("libraries"), libraries.join(QStringLiteral("、"))},
                                     {QStringLiteral("licence"), QString::fromStdString(component.licenceText)}});
    }
  } catch (const std::exception& error) {
    // Built into the program, so only a broken build gets here.
    diagnostics::EventLog::instance().add("ui", std::string("open-source component list unreadable: ") + error.what());
  }
  // Emitted after a failure too, because the old entries are gone by then.
  emit changed();
}

}  // namespace orbiq::shell
