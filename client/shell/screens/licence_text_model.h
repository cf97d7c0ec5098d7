#pragma once

#include "client/shell/screens/licence_files.h"

#include <QObject>
#include <QString>
#include <QVariantList>

namespace orbiq::shell {

// A packaged licence file's text for its page ("GPL-3.0"): nothing until the
// source is set, then the text served by the shared LicenceFiles.
class LicenceTextModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)

 public:
  using QObject::QObject;

  QString source() const { return source_; }
  void setSource(const QString& source);
  QString text() const { return text_; }

  // Before the source is set; the shared files unless a test gives its own.
  void setFiles(LicenceFiles& files) { files_ = &files; }

 signals:
  void changed();

 private:
  LicenceFiles* files_ = &LicenceFiles::shared();
  QString source_;
  QString text_;
};

// The page "其他开源组件": the application's name and version over every
// open-source component the build found in the client, each with its
// licence text.
class OpenSourceComponentsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString applicationName READ applicationName CONSTANT)
  Q_PROPERTY(QString applicationVersion READ applicationVersion CONSTANT)
  Q_PROPERTY(QVariantList components READ components NOTIFY changed)

 public:
  static constexpr const char* listPath = ":/assets/licenses/components.json";

  explicit OpenSourceComponentsModel(QObject* parent = nullptr);

  QString applicationName() const { return QStringLiteral("Orbiq"); }
  QString applicationVersion() const;
  // Each as {"name", "version", "libraries" (joined by "、"), "licence"}.
  QVariantList components() const { return components_; }

  // Reads the list again from these files (a test's).
  void load(LicenceFiles& files);

 signals:
  void changed();

 private:
  QVariantList components_;
};

}  // namespace orbiq::shell
