#include "client/shell/screens/agent_application_model.h"

#include "client/runtime/detached.h"
#include "client/support/agent_application.h"
#include "client/support/chat_service.h"

#include <QPointer>

namespace orbiq::shell {

AgentApplicationModel::AgentApplicationModel(QObject* parent) : ServicesViewModel(parent) {
  connect(&submitAction_, &ScreenAction::changed, this, &AgentApplicationModel::changed);
  connect(&submitAction_, &ScreenAction::notice, this, &AgentApplicationModel::notice);
}

void AgentApplicationModel::attached(ScreenServices& parts) {
  support::ChatService* chat = parts.chat();
  if (chat == nullptr) return;
  runtime::startDetached([](QPointer<AgentApplicationModel> self, support::ChatService& service) -> QCoro::Task<void> {
    // Never fails: a status that cannot be loaded reads "none".
    std::string loaded = co_await service.agentRequestStatus();
    if (!self) co_return;
    self->status_ = std::move(loaded);
    emit self->changed();
  }(this, *chat));
}

QString AgentApplicationModel::status() const { return status_ ? QString::fromStdString(*status_) : QString(); }

QString AgentApplicationModel::statusText() const {
  if (!status_) return {};
  const std::optional<std::string_view> text = support::agentStatusText(*status_);
  return text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString();
}

bool AgentApplicationModel::formOffered() const { return status_ && support::agentFormOffered(*status_); }

void AgentApplicationModel::setInput(QString& input, const QString& text) {
  if (input == text) return;
  input = text;
  emit changed();
}

void AgentApplicationModel::setChannel(const QString& text) { setInput(channel_, text); }
void AgentApplicationModel::setScale(const QString& text) { setInput(scale_, text); }
void AgentApplicationModel::setContact(const QString& text) { setInput(contact_, text); }

void AgentApplicationModel::submit() {
  support::ChatService* chat = services() ? services()->chat() : nullptr;
  if (chat == nullptr || !formOffered() || submitAction_.busy()) return;
  const std::optional<support::AgentApplicationForm> form =
      support::completedForm({channel_.toStdString(), scale_.toStdString(), contact_.toStdString()});
  if (!form) {
    emit notice(QStringLiteral("请填写全部信息"), true);
    return;
  }
  // The failure's words go to the toast alone.
  submitAction_.run(
      [self = QPointer<AgentApplicationModel>(this), chat, answers = *form]() -> QCoro::Task<void> {
        std::string status = co_await chat->submitAgentRequest(answers);
        if (!self) co_return;
        self->status_ = std::move(status);
        emit self->changed();
      },
      [](std::exception_ptr) { return false; });
}

}  // namespace orbiq::shell
