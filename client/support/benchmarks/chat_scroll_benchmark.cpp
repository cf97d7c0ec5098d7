// The chat's list as the chat page draws it (the page's list and bubbles,
// from the QML sources) under Xvfb with OpenGL, over a ChatService signed in
// to the development control plane on a loopback address of its own:
//  - the frame time while scrolling a 5,000-message history with 200 images
//    (every 25th message; 640 × 400 PNGs the service sent and downloads
//    back), one step of 160 px per frame from the newest end to the oldest,
//    twice (median and worst of the times between frames, each frame bringing
//    the next step), beside an idle frame (the history on screen and one
//    pixel moved in a corner each frame, the same road to the screen with
//    nothing of the list to do);
//  - the process's resident memory with an empty conversation, and after the
//    history was scrolled through twice (every image downloaded and drawn),
//    beside the decoded pictures the image cache holds and its bound.
#include "client/shell/benchmarks/process_memory.h"
#include "client/shell/screens/chat_image_cache.h"
#include "client/shell/screens/chat_message_list.h"
#include "client/shell/screens/screen_services.h"
#include "client/shell/screens/view_model_types.h"
#include "client/support/chat_records.h"
#include "client/support/tests/chat_test_installation.h"
#include "client/testing/run_task.h"

#include <malloc.h>
#include <unistd.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace orbiq;
using namespace std::chrono_literals;

constexpr int historyLength = 5000;
constexpr int imageCount = 200;
constexpr double step = 160;

constexpr const char* host = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels
Rectangle {
    id: root
    property QtObject services
    property var messages
    color: Theme.surface
    ListView {
        objectName: "history"
        anchors.fill: parent
        clip: true
        verticalLayoutDirection: ListView.BottomToTop
        model: root.messages
        spacing: 2
        reuseItems: true
        delegate: ChatBubble {
            required messageId
            required fromCustomer
            required senderLabel
            required runs
            required body
            required timeText
            required imageUrl
            required imageHeight
            width: ListView.view.width
            services: root.services
        }
    }
    // The idle frame's one change: a pixel moved in the corner.
    Rectangle {
        objectName: "tick"
        width: 1
        height: 1
        color: Theme.divider
    }
}
)";

QByteArray pngImage(int index) {
  QImage image(QSize(640, 400), QImage::Format_RGB32);
  image.fill(QColor::fromHsv(index * 7 % 360, 160, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Frames drawn back to back, each with the next change: the time between
// one frame on screen and the next, the change made as the first one lands.
// The change answers false once there is nothing left to change.
std::vector<double> frameTimes(QQuickWindow& window, const std::function<bool()>& change) {
  std::vector<double> times;
  QEventLoop loop;
  QElapsedTimer clock;
  bool more = true;
  const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
    if (clock.isValid()) times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    clock.start();
    more = more && change();
    if (more) {
      window.update();
    } else {
      loop.quit();
    }
  });
  window.update();
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(120'000);
  loop.exec();
  QObject::disconnect(swapped);
  return times;
}

struct Spread {
  double median = 0;
  double worst = 0;
};

Spread spread(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.back()};
}

double residentMiB() {
  malloc_trim(0);
  return benchmarks::residentSplit(getpid()).residentMiB;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
  }
  // One road for every frame: the basic render loop's update timer paces
  // both the idle frame and the scrolled ones (the threaded loop lets a
  // polished view skip it, which would compare unlike frames).
  qputenv("QSG_RENDER_LOOP", "basic");
  QGuiApplication application(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  shell::registerViewModelTypes();

  support::testing::ChatServer server;
  support::testing::ChatInstallation installation(server, "scroll@chat.test");
  support::ChatService& chat = installation.chat();
  std::vector<std::string> imageUrls;
  for (int index = 0; index < imageCount; ++index) {
    const QByteArray png = pngImage(index);
    testing_support::runTask(chat.sendImage(png.toStdString(), "image.png"));
    imageUrls.push_back(chat.messages().back().attachment->url);
  }

  // The history as the conversation would hold it after paging back through it.
  std::vector<support::ChatMessage> history;
  const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
  for (int index = 0; index < historyLength; ++index) {
    support::ChatMessage message;
    message.id = "h" + std::to_string(index);
    message.role = index % 3 == 0 ? "customer" : "staff";
    message.createdAt = start + std::chrono::minutes(index);
    if (index % (historyLength / imageCount) == 0) {
      message.attachment = support::ChatAttachment{imageUrls[static_cast<std::size_t>(index / (historyLength / imageCount))], 640, 400};
    } else if (index % 7 == 0) {
      message.body = "第 " + std::to_string(index) + " 条：请看 https://help.example.com/faq/" + std::to_string(index) + "，然后回复。";
    } else {
      message.body = "第 " + std::to_string(index) + " 条消息，内容长短不一" + std::string(static_cast<std::size_t>(index % 5) * 9, 'x');
    }
    history.push_back(std::move(message));
  }
  const std::vector<support::ChatMessage> empty;

  shell::ScreenServices services(shell::ScreenServices::Parts{.chat = &chat});
  shell::ChatMessageList list;
  list.setTitle(QStringLiteral("客服"));
  list.follow(empty);
  QQmlEngine engine;
  QQuickWindow window;
  window.resize(920 - 168, 640 - 34);
  QQmlComponent component(&engine);
  component.setData(host, QUrl::fromLocalFile(QStringLiteral(ORBIQ_SHELL_QML_DIR "/ChatScroll.qml")));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)},
       {QStringLiteral("messages"), QVariant::fromValue<QObject*>(&list)}})));
  if (!root) {
    std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
    return 1;
  }
  root->setParentItem(window.contentItem());
  root->setSize(window.size());
  window.show();
  testing_support::spinEventLoop(500ms);
  const double emptyMiB = residentMiB();

  list.follow(history);
  testing_support::spinEventLoop(300ms);
  QQuickItem* view = root->findChild<QQuickItem*>(QStringLiteral("history"));
  QQuickItem* tick = root->findChild<QQuickItem*>(QStringLiteral("tick"));
  int ticks = 0;
  const std::vector<double> idle = frameTimes(window, [&] {
    tick->setX(ticks % 2);
    return ++ticks < 300;
  });

  std::vector<std::vector<double>> passes;
  for (int pass = 0; pass < 2; ++pass) {
    QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    testing_support::spinEventLoop(100ms);
    // Towards the oldest end until the view stops moving; downloads land
    // between frames, as they do on screen.
    double last = view->property("contentY").toDouble() + 1;
    passes.push_back(frameTimes(window, [&] {
      const double now = view->property("contentY").toDouble();
      if (now >= last - 0.5) return false;
      last = now;
      view->setProperty("contentY", std::max(view->property("originY").toDouble(), now - step));
      return true;
    }));
    // Every image's download settled before the next pass.
    testing_support::spinEventLoop(1000ms);
  }
  shell::ChatImageCache& images = shell::ChatImageCache::of(chat);
  const double historyMiB = residentMiB();

  const Spread idleFrame = spread(idle);
  std::printf("chat list, %d messages with %d images, 752 x 606 under Xvfb, basic render loop:\n", historyLength,
              imageCount);
  std::printf("  idle frame:                          median %6.2f ms  worst %6.2f ms (%zu frames)\n",
              idleFrame.median, idleFrame.worst, idle.size());
  for (std::size_t pass = 0; pass < passes.size(); ++pass) {
    const Spread scrolled = spread(passes[pass]);
    std::printf("  scrolling, %s pass (%4zu frames):   median %6.2f ms  worst %6.2f ms\n",
                pass == 0 ? "first " : "second", passes[pass].size(), scrolled.median, scrolled.worst);
  }
  std::printf("  resident, empty conversation:        %7.1f MiB\n", emptyMiB);
  std::printf("  resident, history scrolled through:  %7.1f MiB (decoded pictures held %.1f MiB, bound %.0f MiB)\n",
              historyMiB, static_cast<double>(images.decodedBytes()) / 1048576.0,
              static_cast<double>(shell::ChatImageCache::decodedBudget) / 1048576.0);
  root.reset();
  return 0;
}
