#include "client/account/transport/https_types.h"

namespace orbiq::account {

std::string_view unreachableCauseName(UnreachableCause cause) {
  switch (cause) {
    case UnreachableCause::httpsOnly: return "https only";
    case UnreachableCause::resolution: return "resolution";
    case UnreachableCause::connection: return "connection";
    case UnreachableCause::tls: return "tls";
  }
  return "connection";
}

HostUnreachable::HostUnreachable(std::string host, UnreachableCause cause, const std::string& detail)
    : std::runtime_error("HostUnreachable(" + host + "): " + detail), host_(std::move(host)), cause_(cause) {}

TransferFailed::TransferFailed(Kind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}

std::string_view TransferFailed::kindName() const {
  switch (kind_) {
    case Kind::dropped: return "dropped";
    case Kind::timeout: return "timeout";
    case Kind::tooLarge: return "too_large";
  }
  return "dropped";
}

}  // namespace orbiq::account
