// The baseline for the client's memory and start-up figures: the smallest Qt
// Quick program showing a window of the client's size, with the same style and
// platform, that draws Chinese text in both weights the client's screens use
// (so that it maps and rasterises the same CJK fonts).
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  engine.loadData(QByteArrayLiteral(R"(import QtQuick
import QtQuick.Controls
Window {
    visible: true
    width: 920
    height: 640
    Column {
        anchors.centerIn: parent
        spacing: 12
        Label { text: "登录"; font.pixelSize: 16; font.weight: Font.DemiBold }
        Label { text: "邮箱  密码  记住邮箱  忘记密码" }
        Label { text: "没有账号？立即注册" }
    }
})"));
  return engine.rootObjects().isEmpty() ? 1 : QGuiApplication::exec();
}
