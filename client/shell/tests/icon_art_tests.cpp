// The line icons inked before they are drawn: the drawing's black becomes the
// colour asked for, and the provider draws it at the size asked for.
#include "client/shell/screens/icon_art.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

namespace orbiq::shell {
namespace {

// A translucent colour mixes with the black by its alpha and the lines stay
// opaque (as a colour overlay over the black drawing gave them).
TEST(InkedIcon, TheBlackBecomesTheColourMixedByItsAlpha) {
  const QByteArray drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" stroke="#000"><path stroke="#000"/></svg>)";
  EXPECT_EQ(inkedIcon(drawing, QColor(0x15, 0x80, 0x3d)),
            R"(<svg xmlns="http://www.w3.org/2000/svg" stroke="#15803d"><path stroke="#15803d"/></svg>)");
  EXPECT_EQ(inkedIcon(drawing, QColor(255, 255, 255, 0x80)),
            R"(<svg xmlns="http://www.w3.org/2000/svg" stroke="#808080"><path stroke="#808080"/></svg>)");
  EXPECT_EQ(inkedIcon(drawing, QColor(0, 0, 0, 0xdd)),
            R"(<svg xmlns="http://www.w3.org/2000/svg" stroke="#000000"><path stroke="#000000"/></svg>)");
}

TEST(InkedIcon, TheProviderDrawsTheNamedIconInItsColourAtTheAskedSize) {
  QQmlEngine engine;
  IconArt* art = qobject_cast<IconArt*>(IconArt::create(&engine, &engine));
  ASSERT_NE(art, nullptr);
  const QUrl source = art->source(QStringLiteral("home"), QColor(QStringLiteral("#1D4ED8")));
  EXPECT_EQ(source.toString(), QStringLiteral("image://inked-icon/home/ff1d4ed8"));
  EXPECT_TRUE(art->source({}, Qt::black).isEmpty());
  auto* provider = dynamic_cast<QQuickImageProvider*>(engine.imageProvider(QStringLiteral("inked-icon")));
  ASSERT_NE(provider, nullptr) << "the singleton gives its engine the provider";

  QSize size;
  const QImage image = provider->requestImage(QStringLiteral("home/ff1d4ed8"), &size, QSize(40, 40));
  ASSERT_EQ(size, QSize(40, 40));
  int inked = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() < 255) continue;
      ++inked;
      EXPECT_EQ(pixel.rgb(), QColor(QStringLiteral("#1D4ED8")).rgb()) << x << "," << y;
    }
  }
  EXPECT_GT(inked, 40) << "the lines are drawn";
  EXPECT_TRUE(provider->requestImage(QStringLiteral("no-such-icon/ff000000"), &size, QSize(40, 40)).isNull());
  EXPECT_TRUE(provider->requestImage(QStringLiteral("home/not-a-colour"), &size, QSize(40, 40)).isNull());
  delete art;
}

}  // namespace
}  // namespace orbiq::shell
