#include "tools/control_plane/rule_set_files.h"

namespace orbiq::control_plane {

namespace {

constexpr std::string_view folder = "/rules/";
constexpr std::string_view extension = ".srs";

}  // namespace

std::optional<Answer> answerRuleSetFile(const ReceivedRequest& request, Accounts& accounts, std::string requestId) {
  std::string_view name = request.path;
  if (!name.starts_with(folder)) return std::nullopt;
  name.remove_prefix(folder.size());
  // HEAD reaches here too; the library leaves out the body.
  if (request.method != "GET" && request.method != "HEAD") {
    return errorAnswer(std::move(requestId), 405, "method_not_allowed", "不支持该请求方法");
  }
  std::lock_guard lock(accounts.mutex);
  const RuleSet* ruleSet = name.ends_with(extension) ? findRuleSet(accounts.clientConfig.ruleSets,
                                                                   name.substr(0, name.size() - extension.size()))
                                                     : nullptr;
  if (ruleSet == nullptr) return errorAnswer(std::move(requestId), 404, "not_found", "接口不存在");
  Answer answer;
  answer.requestId = std::move(requestId);
  answer.contentType = "application/octet-stream";
  answer.body = ruleSet->bytes;
  return answer;
}

}  // namespace orbiq::control_plane
