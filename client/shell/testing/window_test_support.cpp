#include "client/shell/testing/window_test_support.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "client/account/brand_constants.h"
#include "client/shell/testing/text_contrast_check.h"
#include "client/shell/theme_palette.h"
#include "client/testing/artifact_path.h"

namespace orbiq::shell::testing {

namespace fs = std::filesystem;
using nlohmann::json;

control_plane::ServerOptions developmentServer() {
  const fs::path state =
      fs::path(qEnvironmentVariable("XDG_STATE_HOME").toStdString()) / "orbiq" / "control-plane";
  control_plane::ServerOptions options{state, {}, {}};
  for (int index = 0; index < 3; ++index) {
    options.addresses.push_back({"127.0.0." + std::to_string(index + 2), 443});
    options.dnsNames.emplace_back(account::builtInBrandDomains[static_cast<std::size_t>(index)]);
  }
  return options;
}

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

}  // namespace

json devSurface(const std::string& caPem, const std::string& path, const std::optional<json>& body) {
  const std::string host(account::builtInBrandDomains[0]);
  CURL* curl = curl_easy_init();
  std::string answer;
  curl_blob authority{const_cast<char*>(caPem.data()), caPem.size(), CURL_BLOB_COPY};
  curl_slist* resolve = curl_slist_append(nullptr, (host + ":443:127.0.0.2").c_str());
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  const std::string sent = body ? body->dump() : std::string();
  curl_easy_setopt(curl, CURLOPT_URL, ("https://" + host + path).c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &authority);
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  const CURLcode result = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
  curl_easy_cleanup(curl);
  if (result != CURLE_OK) throw std::runtime_error(curl_easy_strerror(result));
  return json::parse(answer).at("data");
}

std::string mailedCode(const std::string& caPem, const std::string& email) {
  std::string code;
  const json mail = devSurface(caPem, "/__dev/mail");
  for (const json& message : mail.at("messages")) {
    if (message.value("email", "") == email && message.value("kind", "") == "verify") {
      code = message.at("code").get<std::string>();
    }
  }
  return code;
}

void forEachItem(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
  visit(item);
  for (QQuickItem* child : item->childItems()) forEachItem(child, visit);
}

QQuickItem* visibleItem(QQuickWindow* window, const char* property, const QString& value) {
  QQuickItem* found = nullptr;
  forEachItem(window->contentItem(), [&](QQuickItem* item) {
    if (found == nullptr && item->isVisible() && item->property(property).toString() == value) found = item;
  });
  return found;
}

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
  for (int waited = 0; waited < milliseconds && !condition(); waited += 50) QTest::qWait(50);
  return condition();
}

void pressButton(QQuickWindow* window, const QString& text) {
  QQuickItem* button = nullptr;
  ASSERT_TRUE(waitFor([&] {
    button = visibleItem(window, "text", text);
    return button != nullptr && button->isEnabled();
  })) << text.toStdString();
  QTest::qWait(250);  // past the page's fade
  ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
}

namespace {

QQuickItem* clickable(QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    if (item->metaObject()->indexOfSignal("clicked()") >= 0) return item;
  }
  return nullptr;
}

}  // namespace

void clickShowing(QQuickWindow* window, const QString& text) {
  QQuickItem* target = nullptr;
  ASSERT_TRUE(waitFor([&] {
    target = clickable(visibleItem(window, "text", text));
    return target != nullptr && target->isEnabled();
  })) << text.toStdString();
  QTest::qWait(250);  // past a page's fade
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "clicked"));
}

void clickNamed(QQuickWindow* window, const QString& objectName) {
  QQuickItem* target = nullptr;
  int named = 0;
  ASSERT_TRUE(waitFor([&] {
    target = nullptr;
    named = 0;
    forEachItem(window->contentItem(), [&](QQuickItem* item) {
      if (item->objectName() != objectName) return;
      ++named;
      if (item->isVisible() && item->isEnabled()) target = item;
    });
    return target != nullptr;
  })) << objectName.toStdString() << ": " << named << " named, none visible and enabled";
  QTest::qWait(250);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "clicked"));
}

QQuickItem* visibleItemStartingWith(QQuickWindow* window, const QString& prefix) {
  QQuickItem* found = nullptr;
  forEachItem(window->contentItem(), [&](QQuickItem* item) {
    if (found == nullptr && item->isVisible() && item->property("text").toString().startsWith(prefix)) found = item;
  });
  return found;
}

void setField(QQuickWindow* window, const QString& placeholder, const QString& text) {
  QQuickItem* field = visibleItem(window, "placeholderText", placeholder);
  ASSERT_NE(field, nullptr) << placeholder.toStdString();
  field->setProperty("text", text);
}

QQuickItem* pasteIntoField(QQuickWindow* window, const QString& placeholder, const QString& text) {
  QQuickItem* field = visibleItem(window, "placeholderText", placeholder);
  EXPECT_NE(field, nullptr) << placeholder.toStdString();
  if (field == nullptr) return nullptr;
  QGuiApplication::clipboard()->setText(text);
  field->forceActiveFocus();
  EXPECT_TRUE(waitFor([&] { return field->hasActiveFocus(); }, 5000)) << placeholder.toStdString();
  QTest::keySequence(window, QKeySequence::Paste);
  QTest::qWait(100);
  return field;
}

int colourDistance(QColor left, QColor right) {
  return std::abs(left.red() - right.red()) + std::abs(left.green() - right.green()) +
         std::abs(left.blue() - right.blue());
}

void registerWithoutVerification(QQuickWindow* window, const QString& email) {
  pressButton(window, QStringLiteral("没有账号？立即注册"));
  ASSERT_TRUE(waitFor([&] { return visibleItem(window, "text", QStringLiteral("确认密码")) != nullptr; }));
  setField(window, QStringLiteral("邮箱"), email);
  setField(window, QStringLiteral("密码（至少 8 位）"), QStringLiteral("secret-pass"));
  setField(window, QStringLiteral("确认密码"), QStringLiteral("secret-pass"));
  forEachItem(window->contentItem(), [](QQuickItem* item) {
    if (item->isVisible() && QString(item->metaObject()->className()).contains("CheckBox")) {
      item->setProperty("checked", true);
    }
  });
  pressButton(window, QStringLiteral("免费领取 ¥5 赠金并注册"));
  ASSERT_TRUE(waitFor([&] {
    auto* sidebar = window->findChild<QQuickItem*>(QStringLiteral("sidebar"));
    return sidebar != nullptr && sidebar->isVisible();
  })) << "registration without verification signs in at once";
}

int inkPixels(const QImage& image, const QRect& region, QColor background) {
  int count = 0;
  const QRect inside = region.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (colourDistance(image.pixelColor(x, y), background) > 120) ++count;
    }
  }
  return count;
}

void checkPicture(QQuickWindow* window, const std::string& state, QQuickItem* ink, bool dimmed,
                  const std::function<void()>& arrange) {
  const bool dark = qEnvironmentVariable("ORBIQ_THEME") == QLatin1String("dark");
  const QColor surface(QLatin1String(themePalette(dark).surface.data()));
  // The pointer away from the window, so no row shows hovered.
  QCursor::setPos(window->screen(), QPoint(window->screen()->geometry().width() - 1,
                                           window->screen()->geometry().height() - 1));
  for (const QSize size : {QSize(920, 640), QSize(760, 560)}) {
    SCOPED_TRACE(state + " " + std::to_string(size.width()));
    window->resize(size);
    if (arrange) {
      QTest::qWait(200);  // the layout at this size
      arrange();
    }
    ASSERT_NE(ink, nullptr);
    const qreal scale = window->devicePixelRatio();
    const auto inkArea = [&] {
      const QRectF area = ink->mapRectToScene(QRectF(0, 0, ink->width(), ink->height()));
      return QRectF(area.topLeft() * scale, area.size() * scale).toRect();
    };
    // Layout, the page's fade and the first frame at this size; a loaded
    // machine may need longer than the fade.
    QImage image;
    for (int waited = 0; waited <= 4000; waited += 200) {
      QTest::qWait(waited == 0 ? 400 : 200);
      image = window->grabWindow().convertToFormat(QImage::Format_ARGB32);
      if (inkPixels(image, inkArea(), surface) > 20) break;
    }
    if (!testing_support::artifactPath.empty()) {
      const QString file = QString::fromStdString(testing_support::artifactPath + "-" + state + "-" +
                                                  std::to_string(size.width()) + ".png");
      EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
    ASSERT_EQ(image.size(), size * scale);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 20u) << "blank";
    // The surface shows just inside the bottom-right corner, below everything.
    const QColor corner = image.pixelColor(QPoint(size.width() - 24, size.height() - 12) * scale);
    if (dimmed) {
      EXPECT_LT(corner.lightness(), surface.lightness()) << corner.name().toStdString();
    } else {
      EXPECT_LE(colourDistance(corner, surface), 12) << corner.name().toStdString();
    }
    // "Orbiq" in the title bar, and the screen's own heading.
    EXPECT_GT(inkPixels(image, QRect(QPoint(14, 8) * scale, QSize(40, 18) * scale), surface), 20);
    const QRectF area = ink->mapRectToScene(QRectF(0, 0, ink->width(), ink->height()));
    EXPECT_GT(area.width(), 20);
    EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(area)) << "cut off";
    EXPECT_GT(inkPixels(image, inkArea(), surface), 20);
    expectReadableText(window, image, state + " " + std::to_string(size.width()), dimmed);
  }
  window->resize(920, 640);
}

}  // namespace orbiq::shell::testing
