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

std::string bearerToken(const ReceivedRequest& request) {
  const std::string value = findHeader(request.headers, "Authorization").value_or("");
  constexpr std::string_view scheme = "bearer ";
  if (value.size() <= scheme.size() || !equalsIgnoringCase(std::string_view(value).substr(0, scheme.size()), scheme)) {
    return {};
  }
  const std::size_t start = value.find_first_not_of(' ', scheme.size());
  return start == std::string::npos ? std::string() : value.substr(start);
}

nlohmann::json toJson(const ReceivedRequest& request) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& [name, value] : request.headers) headers.push_back({name, value});
  return {{"host", request.host},   {"method", request.method}, {"path", request.path},
          {"query", request.query}, {"headers", headers},       {"body", request.body}};
}

}  // namespace orbiq::control_plane
