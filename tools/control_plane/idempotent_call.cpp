#include "tools/control_plane/idempotent_call.h"

#include "tools/control_plane/api_error.h"

namespace orbiq::control_plane {

namespace {

constexpr std::size_t longestKey = 128;

std::string idempotencyKey(const ReceivedRequest& request) {
  const std::string key = findHeader(request.headers, "Idempotency-Key").value_or("");
  if (key.empty() || key.size() > longestKey) throw invalidArgument("缺少有效的 Idempotency-Key");
  return key;
}

}  // namespace

nlohmann::json runOnce(AccountCall& call, std::int64_t userId, const std::function<nlohmann::json()>& operation) {
  const std::string key = idempotencyKey(call.request);
  Transaction transaction(call.database());
  {
    Statement earlier(call.database(),
                      "SELECT path, answer FROM idempotency_records WHERE user_id = ?1 AND idempotency_key = ?2",
                      userId, key);
    if (earlier.step()) {
      if (earlier.text(0) != call.request.path) {
        throw ApiError(422, "idempotency_key_reused", "请求标识已用于其他操作");
      }
      return nlohmann::json::parse(earlier.text(1));
    }
  }
  nlohmann::json answer = operation();
  Statement(call.database(),
            "INSERT INTO idempotency_records (user_id, idempotency_key, path, answer) VALUES (?1, ?2, ?3, ?4)", userId,
            key, call.request.path, jsonText(answer))
      .run();
  transaction.commit();
  return answer;
}

}  // namespace orbiq::control_plane
