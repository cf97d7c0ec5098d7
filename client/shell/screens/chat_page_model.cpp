#include "client/shell/screens/chat_page_model.h"

#include "client/account/account_record.h"
#include "client/runtime/background_work.h"
#include "client/runtime/detached.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/screen_action.h"
#include "client/support/chat_rules.h"
#include "client/support/chat_screen_rules.h"
#include "client/support/chat_service.h"
#include "common/text.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace orbiq::shell {

namespace {

QString qText(const std::string& text) { return QString::fromStdString(text); }
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const account::PublicConfig* publicConfig(ScreenServices* services) {
  if (services == nullptr || services->appState() == nullptr) return nullptr;
  const auto& config = services->appState()->record().publicConfig();
  return config ? &*config : nullptr;
}

bool openInBrowser(const QString& address) { return QDesktopServices::openUrl(QUrl(address)); }

// A file the user picked, read off the UI thread.
std::string readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("无法读取图片");
  // Never more than one byte past the limit, whatever the file grew to.
  const QByteArray bytes = file.read(static_cast<qint64>(support::maxImageBytes) + 1);
  return bytes.toStdString();
}

}  // namespace

ChatPageModel::ChatPageModel(QObject* parent) : ServicesViewModel(parent), opener_(openInBrowser) {}

ChatPageModel::~ChatPageModel() { close(); }

void ChatPageModel::attached(ScreenServices& services) {
  if (support::ChatService* service = services.chat()) {
    connect(service, &support::ChatService::changed, this, &ChatPageModel::follow);
  }
  if (AppState* appState = services.appState()) {
    connect(&appState->record(), &account::AccountRecord::changed, this, &ChatPageModel::follow);
  }
  follow();
}

support::ChatService* ChatPageModel::chat() const { return services() ? services()->chat() : nullptr; }

void ChatPageModel::follow() {
  list_.setTitle(title());
  if (support::ChatService* service = chat()) list_.follow(service->messages());
  emit changed();
}

QString ChatPageModel::title() const {
  const account::PublicConfig* config = publicConfig(services());
  return qText(support::chatTitle(config ? config->site.customerServiceName : std::nullopt));
}

QString ChatPageModel::greeting() const {
  const account::PublicConfig* config = publicConfig(services());
  return config ? qText(config->site.customerServiceGreeting.value_or("")) : QString();
}

bool ChatPageModel::agentButtonShown() const {
  const account::PublicConfig* config = publicConfig(services());
  return config != nullptr && config->agentRequestEnabled;
}

QString ChatPageModel::hoursNote() const {
  const support::ChatService* service = chat();
  if (service == nullptr) return {};
  return qText(support::serviceHoursNote(service->inServiceHours(), service->hoursStart(), service->hoursEnd())
                   .value_or(""));
}

QString ChatPageModel::noticeText() const {
  const support::ChatService* service = chat();
  return service ? qText(service->notice().value_or("")) : QString();
}

bool ChatPageModel::waitingForFirstPage() const {
  const support::ChatService* service = chat();
  return service != nullptr && service->loading() && service->messages().empty();
}

int ChatPageModel::inputLimit() const { return support::longestInput; }
QString ChatPageModel::linkTitle() const { return qText(support::linkConfirmationTitle); }
QString ChatPageModel::linkConfirmLabel() const { return qText(support::linkConfirmationLabel); }

void ChatPageModel::open() {
  support::ChatService* service = chat();
  if (service == nullptr || shown_) return;
  shown_ = true;
  service->setScreenVisible(true);
  service->start();
  runtime::startDetached([](QPointer<ChatPageModel> self, QPointer<support::ChatService> chat) -> QCoro::Task<void> {
    std::exception_ptr failure;
    try {
      co_await chat->reload();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) emit self->notice(failureText(failure), true);
    // The page's own read mark may reach the server after the page was
    // counted: what arrived while the page shows is read.
    if (chat && self->shown_ && chat->unread() > 0) chat->markRead();
  }(QPointer<ChatPageModel>(this), QPointer<support::ChatService>(service)));
}

void ChatPageModel::close() {
  if (!shown_) return;
  shown_ = false;
  if (support::ChatService* service = chat()) service->setScreenVisible(false);
}

void ChatPageModel::scrolled(double distanceFromOldestEnd) {
  support::ChatService* service = chat();
  if (service == nullptr || service->messages().empty() ||
      !support::wantsOlderPage(distanceFromOldestEnd, service->olderOnServer(), loadingOlder_)) {
    return;
  }
  loadingOlder_ = true;
  emit changed();
  runtime::startDetached([](QPointer<ChatPageModel> self, QPointer<support::ChatService> chat) -> QCoro::Task<void> {
    try {
      co_await chat->loadOlder();
    } catch (const std::exception&) {
      // Silent: the next scroll tries again.
    }
    if (!self) co_return;
    self->loadingOlder_ = false;
    emit self->changed();
  }(QPointer<ChatPageModel>(this), QPointer<support::ChatService>(service)));
}

void ChatPageModel::sendWith(std::function<QCoro::Task<bool>()> work) {
  sending_ = true;
  emit changed();
  runtime::startDetached([](QPointer<ChatPageModel> self, std::function<QCoro::Task<bool>()> job) -> QCoro::Task<void> {
    std::exception_ptr failure;
    bool sent = false;
    try {
      sent = co_await job();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    self->sending_ = false;
    emit self->changed();
    if (failure) emit self->notice(failureText(failure), true);
    if (sent) emit self->textSent();
  }(QPointer<ChatPageModel>(this), std::move(work)));
}

void ChatPageModel::sendText(const QString& text) {
  const std::string typed = text.toStdString();
  QPointer<support::ChatService> service = chat();
  if (service == nullptr || sending_ || trimWhiteSpace(typed).empty()) return;
  sendWith([service, typed]() -> QCoro::Task<bool> {
    if (!service) co_return false;
    co_await service->sendText(typed);
    co_return true;
  });
}

void ChatPageModel::sendImage() {
  QPointer<support::ChatService> service = chat();
  if (service == nullptr || sending_) return;
  runtime::startDetached([](QPointer<ChatPageModel> self, QPointer<support::ChatService> chat) -> QCoro::Task<void> {
    if (!self) co_return;
    ImageFilePicker picker = self->picker_;
    std::optional<QString> path;
    try {
      path = co_await picker();
    } catch (...) {
      if (self) emit self->notice(failureText(std::current_exception()), true);
      co_return;
    }
    if (!self || !chat || !path || self->sending_) co_return;
    if (const std::optional<std::string> refusal = support::imageFileRefusal(static_cast<std::uint64_t>(std::max<qint64>(0, QFileInfo(*path).size())))) {
      emit self->notice(qText(*refusal), true);
      co_return;
    }
    const QString chosen = *path;
    self->sendWith([chat, chosen]() -> QCoro::Task<bool> {
      std::function<std::string()> read = [chosen] { return readFile(chosen); };
      std::optional<std::string> bytes = co_await runtime::runInBackground(std::move(read));
      if (!chat || !bytes) co_return false;
      co_await chat->sendImage(std::move(*bytes), support::uploadFileName(chosen.toStdString()));
      co_return false;
    });
  }(QPointer<ChatPageModel>(this), service));
}

QString ChatPageModel::linkMessage(const QString& address) const {
  return qText(support::linkConfirmationMessage(address.toStdString()));
}

void ChatPageModel::openLink(const QString& address) {
  // Only what the screen showed as a link: one whole address, nothing around it.
  const std::vector<support::TextRun> runs = support::splitLinks(address.toStdString());
  if (runs.size() != 1 || !runs.front().link) return;
  if (!opener_(address)) emit notice(QStringLiteral("无法打开浏览器"), true);
}

}  // namespace orbiq::shell
