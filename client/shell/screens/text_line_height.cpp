#include "client/shell/screens/text_line_height.h"

#include <QQuickTextDocument>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace orbiq::shell {

void TextLineHeight::setDocument(QQuickTextDocument* document) {
  if (document == document_) return;
  if (text_) disconnect(text_, nullptr, this, nullptr);
  document_ = document;
  text_ = document ? document->textDocument() : nullptr;
  // A new text arrives as a new block: it is spaced again.
  if (text_) connect(text_, &QTextDocument::contentsChanged, this, &TextLineHeight::apply);
  apply();
  emit changed();
}

void TextLineHeight::setProportion(qreal proportion) {
  if (qFuzzyCompare(proportion, proportion_)) return;
  proportion_ = proportion;
  apply();
  emit changed();
}

void TextLineHeight::apply() {
  if (!text_ || applying_) return;
  applying_ = true;
  QTextBlockFormat format;
  format.setLineHeight(proportion_ * 100, QTextBlockFormat::ProportionalHeight);
  QTextCursor cursor(text_);
  cursor.select(QTextCursor::Document);
  cursor.mergeBlockFormat(format);
  applying_ = false;
}

}  // namespace orbiq::shell
