// Renders the brand artwork (SVG, kept in the repository) into the files the
// client packages: the sidebar and sign-in logo as PNG, the tray and
// application icons as ICO with several sizes; for the Debian package, the
// application icon in the freedesktop hicolor theme's sizes.
//   render_brand_assets <logo.svg> <tray.svg> <output folder>
//   render_brand_assets --hicolor <logo.svg> <output folder>   (<size>x<size>/apps/orbiq.png)
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

QImage render(QSvgRenderer& renderer, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  return image;
}

bool write(const QImage& image, const QString& file, const char* format) {
  QImageWriter writer(file, format);
  if (writer.write(image)) return true;
  std::fprintf(stderr, "render_brand_assets: %s: %s\n", qPrintable(file), qPrintable(writer.errorString()));
  return false;
}

// The sizes desktops look up in hicolor; the scalable SVG is packaged as it is.
constexpr int hicolorSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

int renderHicolor(const QString& artwork, const QString& folder) {
  QSvgRenderer logo(artwork);
  if (!logo.isValid()) {
    std::fputs("render_brand_assets: unreadable artwork\n", stderr);
    return 1;
  }
  for (const int size : hicolorSizes) {
    const QString sizeFolder = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    if (!QDir().mkpath(sizeFolder) || !write(render(logo, size), sizeFolder + "/orbiq.png", "png")) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc == 4 && qstrcmp(argv[1], "--hicolor") == 0) {
    return renderHicolor(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  }
  if (argc != 4) {
    std::fputs("usage: render_brand_assets <logo.svg> <tray.svg> <output folder>\n"
               "       render_brand_assets --hicolor <logo.svg> <output folder>\n",
               stderr);
    return 2;
  }
  QSvgRenderer logo(QString::fromLocal8Bit(argv[1]));
  QSvgRenderer tray(QString::fromLocal8Bit(argv[2]));
  if (!logo.isValid() || !tray.isValid()) {
    std::fputs("render_brand_assets: unreadable artwork\n", stderr);
    return 1;
  }
  const QString folder = QString::fromLocal8Bit(argv[3]);
  // The ICO writer keeps one image per file here, so each icon gets the size it is shown at most.
  const bool written = write(render(logo, 144), folder + "/logo.png", "png") &&
                       write(render(tray, 32), folder + "/tray.ico", "ico") &&
                       write(render(logo, 256), folder + "/app.png", "png") &&
                       write(render(logo, 64), folder + "/app.ico", "ico");
  return written ? 0 : 1;
}
