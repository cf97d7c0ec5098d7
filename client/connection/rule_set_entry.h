#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace orbiq::connection {

// A verified local rule set: its tag, file and the SHA-256 of its contents
// (64 lower-case hexadecimal characters).
struct RuleSetEntry {
  std::string tag;
  std::string path;
  std::string sha256;

  nlohmann::ordered_json toJson() const { return {{"tag", tag}, {"path", path}, {"sha256", sha256}}; }
};

}  // namespace orbiq::connection
