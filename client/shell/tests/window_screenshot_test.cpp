// The main window as a user sees it: shown on an X server (Xvfb, Mesa's
// OpenGL), grabbed to a PNG that is kept as an artifact, and checked to be a
// real picture: the surface colour, the border, text in the title bar and in
// the body, and a font that covers Chinese.
#include <QFontDatabase>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

#include "client/testing/artifact_path.h"

extern "C" QWindow* orbiq_app_start(const QStringList& arguments);

namespace orbiq::shell {
namespace {

// Pixels in a region that differ clearly from the given background.
int inkPixels(const QImage& image, const QRect& region, QColor background) {
  int count = 0;
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      const int distance = std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                           std::abs(pixel.blue() - background.blue());
      if (distance > 120) ++count;
    }
  }
  return count;
}

TEST(MainWindowPicture, ShowsTheFramedWindowWithChineseText) {
  ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
      << "no font covers Chinese; the setup installs fonts-noto-cjk";

  auto* window = qobject_cast<QQuickWindow*>(orbiq_app_start({}));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QSignalSpy frames(window, &QQuickWindow::frameSwapped);
  ASSERT_TRUE(frames.wait(10000));
  QTest::qWait(500);  // let the first animations settle

  const QImage picture = window->grabWindow().convertToFormat(QImage::Format_ARGB32);
  if (!testing_support::artifactPath.empty()) {
    EXPECT_TRUE(picture.save(QString::fromStdString(testing_support::artifactPath)))
        << testing_support::artifactPath;
  }
  const qreal scale = window->devicePixelRatio();
  ASSERT_EQ(picture.size(), (QSize(920, 640) * scale));

  // Not blank: many colours (anti-aliased text and corners).
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 2) {
    for (int x = 0; x < picture.width(); x += 2) colours.insert(picture.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20u);

  // The light surface colour fills the body; Material's shader-drawn
  // backgrounds are there (the software renderer would leave them out).
  const QColor surface("#F6F7FB");
  const QColor sample = picture.pixelColor(QPoint(100, 400) * scale);
  EXPECT_LE(std::abs(sample.red() - surface.red()) + std::abs(sample.green() - surface.green()) +
                std::abs(sample.blue() - surface.blue()),
            6)
      << sample.name().toStdString();
  // The grey border on the left edge, half-way down.
  const QColor border = picture.pixelColor(QPoint(0, 320) * scale);
  EXPECT_LT(border.red(), 215);
  // "Orbiq" in the title bar and the Chinese label in the body are drawn.
  EXPECT_GT(inkPixels(picture, QRect(QPoint(14, 8) * scale, QSize(40, 18) * scale), surface), 20);
  auto* label = window->findChild<QQuickItem*>(QStringLiteral("startupLabel"));
  ASSERT_NE(label, nullptr);
  const QRectF labelArea = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
  EXPECT_GT(labelArea.width(), 40);  // four CJK glyphs, not empty boxes of zero width
  EXPECT_GT(inkPixels(picture, QRectF(labelArea.topLeft() * scale, labelArea.size() * scale).toRect(), surface), 30);
}

}  // namespace
}  // namespace orbiq::shell
