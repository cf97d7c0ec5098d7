#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QTextDocument>

namespace orbiq::shell {

// The line height of a TextEdit, which has no such property of its own: each
// block of its document spaced to the proportion of its font's height.
class TextLineHeight : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY changed)
  Q_PROPERTY(qreal proportion READ proportion WRITE setProportion NOTIFY changed)

 public:
  using QObject::QObject;

  QQuickTextDocument* document() const { return document_.data(); }
  void setDocument(QQuickTextDocument* document);
  qreal proportion() const { return proportion_; }
  void setProportion(qreal proportion);

 signals:
  void changed();

 private:
  void apply();

  QPointer<QQuickTextDocument> document_;
  QPointer<QTextDocument> text_;
  qreal proportion_ = 1;
  bool applying_ = false;
};

}  // namespace orbiq::shell
