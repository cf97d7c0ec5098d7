#include "tools/control_plane/received_request.h"

namespace orbiq::control_plane {

ReceivedRequest makeReceivedRequest(std::string method, std::string_view target, std::string_view head,
                                    std::string body) {
  ReceivedRequest request;
  request.method = std::move(method);
  const std::size_t question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  request.headers = headersInOrder(head);
  request.host = hostKey(findHeader(request.headers, "Host").value_or(""));
  request.body = std::move(body);
  return request;
}

nlohmann::json toJson(const ReceivedRequest& request) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& [name, value] : request.headers) headers.push_back({name, value});
  return {{"host", request.host},   {"method", request.method}, {"path", request.path},
          {"query", request.query}, {"headers", headers},       {"body", request.body}};
}

}  // namespace orbiq::control_plane
