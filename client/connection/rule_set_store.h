#pragma once

#include "client/connection/client_config.h"
#include "client/connection/rule_set_entry.h"
#include "client/connection/rule_set_folder.h"

#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orbiq::connection {

// The two rule sets of rule mode, downloaded, verified by SHA-256, kept in
// versions with a pointer to the one in use, and falling back to the last
// verified copy whenever a download or check fails. UI thread; the file work
// runs on worker threads. Only the serialized connect calls it.
class RuleSetStore {
 public:
  static constexpr std::size_t downloadLimit = 20u << 20;
  // What both sets together may hold: in Base64 they fill 20 MiB of the
  // helper's 24 MiB start line, leaving the rest to the document and the lists.
  static constexpr std::size_t startLineShare = 15u << 20;
  // The bounded download of the API client: the bytes, or ApiException "too_large".
  using Download = std::function<QCoro::Task<std::string>(std::string url, std::size_t limit)>;

  RuleSetStore(std::filesystem::path folder, Download download);

  // "geosite-cn" and then "geoip-cn", each tag that produced an entry.
  QCoro::Task<std::map<std::string, RuleSetEntry>> prepare(ClientConfig config);
  QCoro::Task<std::optional<RuleSetEntry>> ensure(std::string tag, std::optional<RuleSetRef> reference);
  QCoro::Task<std::optional<RuleSetEntry>> current(std::string tag);

 private:
  // Steps after a download whose bytes have the wanted hash: install, point, prune.
  QCoro::Task<RuleSetEntry> adopt(std::string tag, std::string sha256, std::string bytes);

  RuleSetFolder folder_;
  Download download_;
};

}  // namespace orbiq::connection
