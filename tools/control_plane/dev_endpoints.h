#pragma once

#include "tools/control_plane/accounts.h"
#include "tools/control_plane/answer.h"
#include "tools/control_plane/chat_book.h"
#include "tools/control_plane/received_request.h"
#include "tools/control_plane/releases.h"
#include "tools/control_plane/request_log.h"
#include "tools/control_plane/scenario_book.h"
#include "tools/control_plane/session_book.h"

#include <filesystem>
#include <string>

namespace orbiq::control_plane {

// What the /__dev/ surface works on: the state every listener shares.
struct SharedState {
  explicit SharedState(const std::filesystem::path& stateFolder) : accounts(stateFolder), releases(stateFolder) {}

  SessionBook sessions;
  ScenarioBook scenarios;
  RequestLog log;
  Accounts accounts;
  Releases releases;
  ChatBook chat;
};

// The test surface:
//   POST /__dev/sessions   {"refresh_token", "access_token"?, "access_expires_in_seconds"?}
//   POST /__dev/scenarios  a scenario (see parseScenario)
//   POST /__dev/reset      forgets scenarios, sessions and the log, and empties the accounts and the chat
//   GET  /__dev/log        {"requests": [...]} in arrival order, each with the answer it got
// and the account surface of answerDevAccountRequest and the release switches of answerDevReleaseRequest.
// The chat's surface: answerDevChatRequest.
Answer answerDevRequest(const ReceivedRequest& request, SharedState& state, std::string requestId);

}  // namespace orbiq::control_plane
