#include "tools/control_plane/answer.h"

#include <zlib.h>

#include <stdexcept>

namespace orbiq::control_plane {

std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Answer dataAnswer(std::string requestId, const nlohmann::json& data) {
  Answer answer;
  answer.requestId = std::move(requestId);
  answer.body = jsonText({{"data", data}});
  return answer;
}

Answer errorAnswer(std::string requestId, int status, std::string_view code, std::string_view message,
                   const nlohmann::json& fields) {
  Answer answer;
  answer.status = status;
  nlohmann::json error = {{"code", code}, {"message", message}, {"request_id", requestId}};
  if (!fields.is_null()) error["fields"] = fields;
  answer.body = jsonText({{"error", std::move(error)}});
  answer.requestId = std::move(requestId);
  return answer;
}

std::string gzipCompressed(std::string_view body) {
  z_stream stream{};
  // 16 + the window bits asks zlib for the gzip wrapper instead of the zlib one.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib could not start");
  }
  std::string compressed(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = static_cast<uInt>(compressed.size());
  const int result = deflate(&stream, Z_FINISH);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib could not compress");
  return compressed;
}

}  // namespace orbiq::control_plane
