#pragma once

#include <QObject>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/account/api_exception.h"
#include "client/account/api_request_rules.h"
#include "client/account/brand_host_list.h"
#include "client/account/transport/https_client.h"
#include "client/runtime/serial_queue.h"
#include "client/runtime/wakeup.h"

namespace orbiq::storage {
class SecureStore;
}

namespace orbiq::account {

// A control-plane answer: status, lower-case headers, and the body as JSON
// (none when empty or not JSON).
struct ApiResponse {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::optional<nlohmann::json> body;
};

struct ApiRequest {
  std::string method = "GET";
  std::string path;  // without "/api/v1"
  bool auth = true;
  std::optional<nlohmann::json> body;
  std::vector<std::pair<std::string, std::string>> query;
  HeaderList extraHeaders;
  std::set<int> acceptedStatuses;  // besides 200..299
  std::optional<std::string> idempotencyKey;
};

// What a sign-in, verification or refresh grants.
struct TokenGrant {
  std::string accessToken;
  std::string refreshToken;
  std::optional<std::chrono::system_clock::time_point> accessExpiresAt;

  // From the "data" of a grant; none unless both tokens are non-empty text.
  static std::optional<TokenGrant> fromData(const nlohmann::json& data);
};

struct ApiClientSettings {
  std::string channel = "direct";
  std::chrono::milliseconds requestTimeout{20000};  // for the head, then again for the body
  std::chrono::milliseconds uploadTimeout{60000};
  // Whole transfers, connection to last byte, on top of the pieces' limits. An
  // installer cut by its deadline resumes on the next attempt: 30 minutes take
  // 100 MB at 60 KB/s. A rule set is fetched while a connect waits and a cut one
  // keeps the previous copy: 2 minutes take the 20 MiB cap at 180 KB/s.
  std::chrono::milliseconds downloadDeadline{std::chrono::minutes(30)};
  std::chrono::milliseconds boundedDownloadDeadline{std::chrono::minutes(2)};
};

// The control-plane client: request conventions, failover across the brand
// hosts, bearer tokens with one shared refresh, errors as ApiException,
// downloads of server-supplied links. Lives on the UI thread.
//
// What ends each operation: every operation is a coroutine that ends when its
// last HTTPS exchange ends or its time limits run out; the shared refresh ends
// for all its waiters when its flight's latch is set.
class ApiClient : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  ApiClient(HttpsClient& http, BrandHostList& hosts, storage::SecureStore& secrets, ApiClientSettings settings,
            Clock clock = [] { return std::chrono::system_clock::now(); }, QObject* parent = nullptr);

  void setDeviceId(std::string deviceId) { deviceId_ = std::move(deviceId); }
  void setSessionLostHook(std::function<void()> hook) { sessionLostHook_ = std::move(hook); }
  void setUpgradeRequiredHook(std::function<void()> hook) { upgradeRequiredHook_ = std::move(hook); }
  void setHostsChangedHook(std::function<void()> hook) { hostsChangedHook_ = std::move(hook); }

  // The "data" of the answer (null when the body has none).
  QCoro::Task<nlohmann::json> get(std::string path, bool auth = true,
                                  std::vector<std::pair<std::string, std::string>> query = {});
  QCoro::Task<nlohmann::json> post(std::string path, nlohmann::json body = nlohmann::json::object(), bool auth = true,
                                   std::optional<std::string> idempotencyKey = std::nullopt);
  QCoro::Task<nlohmann::json> remove(std::string path);
  QCoro::Task<ApiResponse> request(ApiRequest request);

  QCoro::Task<bool> hasSession();
  // A sign-in and a sign-out. Each makes a token refresh still on its way out of
  // date: its answer is then neither stored nor allowed to sign anyone out. An
  // authenticated request sent before either fails with "no_session" whatever
  // it is answered, so nothing of the ended session comes back.
  QCoro::Task<void> saveTokens(TokenGrant grant);
  QCoro::Task<void> clearSession();
  // The one shared token refresh; every concurrent caller waits for the same.
  QCoro::Task<void> refresh();

  std::string resolveLink(std::string_view link) const;
  // A GET of a server-supplied link, no failover; the stream when the status is
  // accepted (200 when none are given). The download deadline ends it.
  QCoro::Task<std::unique_ptr<HttpStream>> download(std::string link, std::set<int> acceptedStatuses = {},
                                                    HeaderList extraHeaders = {});
  // All bytes, or ApiException "too_large" as soon as the length passes the
  // limit; "network" when the bounded download's deadline passes first.
  QCoro::Task<std::string> boundedDownload(std::string link, std::size_t limit);
  // A multipart POST of one file part named "file" to "/cs/attachments".
  QCoro::Task<nlohmann::json> uploadAttachment(std::string bytes, std::string fileName, std::string mediaType);
  // An authenticated request whose answer is read as it arrives (the chat's
  // event stream): the hosts in candidate order, each with headLimit for the
  // head, the next one after a failed connection; a 401 forgets the access
  // token, refreshes it and opens once more. Status 200 makes the host sticky
  // and gives the stream; any other status raises its ApiException. The
  // afterAuthorization headers follow the bearer token. A stream is meant to
  // stay open, so it has no overall deadline: its reader bounds the silence
  // between pieces (HttpStream::next).
  QCoro::Task<std::unique_ptr<HttpStream>> openStream(ApiRequest request, HeaderList afterAuthorization,
                                                      std::chrono::milliseconds headLimit);

 private:
  struct RefreshFlight {
    std::shared_ptr<runtime::Latch> finished = std::make_shared<runtime::Latch>();
    std::exception_ptr failure;
  };

  bool accessTokenValid() const;
  QCoro::Task<std::unique_ptr<HttpStream>> openDownload(std::string link, std::set<int> acceptedStatuses,
                                                        HeaderList extraHeaders, std::chrono::milliseconds deadline);
  HttpRequest buildHttpRequest(const ApiRequest& request, const std::string& host) const;
  QCoro::Task<ApiResponse> sendWithFailover(ApiRequest request);
  // The token check before and the single refresh-and-repeat after
  // "token_expired" or "unauthenticated" around one send.
  QCoro::Task<ApiResponse> withAccessToken(std::function<QCoro::Task<ApiResponse>()> send);
  // One send with the token of the session in force; its answer, success or
  // refusal, is dropped when a sign-out or sign-in came first.
  QCoro::Task<ApiResponse> sendInThisSession(std::function<QCoro::Task<ApiResponse>()> send);
  QCoro::Task<ApiResponse> sendUpload(ApiRequest request, std::string body);
  // After a refusal of the token a request carried: a refresh, unless another
  // request has already brought a fresh token.
  QCoro::Task<void> renewRefusedToken(std::optional<std::string> carried);
  struct OpenedStream {
    std::unique_ptr<HttpStream> stream;
    std::string host;
  };
  QCoro::Task<OpenedStream> openOnFirstReachable(ApiRequest request, HeaderList afterAuthorization,
                                                 std::chrono::milliseconds headLimit);
  // Reads what a refused stream says about the refusal and raises it.
  QCoro::Task<void> refuseStream(std::unique_ptr<HttpStream> stream);
  // One request to one host, its failure sorted: the host could not be reached
  // (another may be tried), or the exchange failed after the connection stood.
  struct Attempt {
    std::optional<HttpResponse> response;
    std::optional<ApiException> unreachable;
    std::optional<ApiException> failed;
  };
  QCoro::Task<Attempt> attempt(HttpRequest http, std::string label, std::chrono::milliseconds headLimit);
  ApiResponse evaluate(const HttpResponse& response, const std::set<int>& acceptedStatuses) const;
  QCoro::Task<void> runRefresh(std::shared_ptr<RefreshFlight> flight);
  QCoro::Task<void> performRefresh();
  // What a refresh does once a sign-in or sign-out overtook it.
  void dropOutdatedRefresh() const;
  QCoro::Task<void> writeRefreshToken(std::string token);
  // What an answer to an ended session becomes: "no_session" for whoever asked.
  [[noreturn]] static void dropOutdatedAnswer();
  QCoro::Task<void> storeGrant(TokenGrant grant);
  // A refresh's grant: stored first, then taken, unless a sign-in or sign-out came meanwhile.
  QCoro::Task<void> keepRefreshedGrant(TokenGrant grant, std::uint64_t generation);
  // Secret-store writes and removals, one after another in the order asked:
  // a sign-out's removal always lands after a write asked for before it.
  QCoro::Task<void> inSecretOrder(std::function<QCoro::Task<void>()> operation);

  HttpsClient& http_;
  BrandHostList& hosts_;
  storage::SecureStore& secrets_;
  ApiClientSettings settings_;
  Clock clock_;
  std::string deviceId_;
  std::optional<std::string> accessToken_;
  std::optional<std::chrono::system_clock::time_point> accessExpiresAt_;
  std::shared_ptr<RefreshFlight> refreshInFlight_;
  std::uint64_t sessionGeneration_ = 0;  // raised by every sign-in and sign-out
  runtime::SerialQueue secretOperations_;
  std::function<void()> sessionLostHook_;
  std::function<void()> upgradeRequiredHook_;
  std::function<void()> hostsChangedHook_;
};

}  // namespace orbiq::account
