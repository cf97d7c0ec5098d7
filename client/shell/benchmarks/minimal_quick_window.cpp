// The baseline for the client's memory figure: the smallest Qt Quick program
// showing a window of the client's size, with the same style and platform.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  engine.loadData(QByteArrayLiteral(
      "import QtQuick\nimport QtQuick.Controls\nWindow { visible: true; width: 920; height: 640; Label { text: \"x\" } }"));
  return engine.rootObjects().isEmpty() ? 1 : QGuiApplication::exec();
}
