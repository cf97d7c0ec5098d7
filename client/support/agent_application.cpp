#include "client/support/agent_application.h"

#include "client/account/document_values.h"
#include "client/support/chat_rules.h"
#include "common/text.h"

namespace orbiq::support {

namespace {

std::string statusOr(const nlohmann::json& data, std::string fallback) {
  std::string status = account::document::text(data, "status");
  return status.empty() ? fallback : status;
}

}  // namespace

std::optional<AgentApplicationForm> completedForm(const AgentApplicationForm& form) {
  AgentApplicationForm trimmed{std::string(trimWhiteSpace(form.channel)), std::string(trimWhiteSpace(form.scale)),
                               std::string(trimWhiteSpace(form.contact))};
  if (trimmed.channel.empty() || trimmed.scale.empty() || trimmed.contact.empty()) return std::nullopt;
  return trimmed;
}

std::string agentStatusOfStatusAnswer(const nlohmann::json& data) { return statusOr(data, "none"); }

std::string agentStatusOfSubmitAnswer(const nlohmann::json& data) { return statusOr(data, "pending"); }

std::optional<std::string_view> agentStatusText(std::string_view status) {
  if (status == "pending") return "申请已提交，正在审核中。审核结果会在客服会话中通知你。";
  if (status == "approved") return "申请已通过，你已成为代理。";
  if (status == "rejected") return "很抱歉，上次申请未通过。你可以补充信息后重新申请。";
  return std::nullopt;
}

bool agentFormOffered(std::string_view status) { return status == "none" || status == "rejected"; }

}  // namespace orbiq::support
