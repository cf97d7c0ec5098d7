#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace nexgate {

// The caller behind a pipe connection, as its access token names it.
struct PipeCaller {
  std::string userSid;  // "S-1-5-21-..."
  std::uint32_t pid = 0;
};

// The user SID an access token names ("S-1-5-..."); nullopt when it cannot be read.
std::optional<std::string> tokenUserSid(HANDLE token);

// Who is at the client end of a connected pipe instance: its user SID from the
// token the client connected with (read at identification level, never used
// to act), and its process id. Nullopt when the system will not tell.
std::optional<PipeCaller> pipeCaller(HANDLE pipe);

// The number the portable limits count a user SID under: 0 for the local
// system account (as root on Linux), otherwise a number of its own for each
// SID, stable for the life of the process.
std::uint32_t userNumberOfSid(const std::string& sid);
// The SID a number stands for; nullopt for a number never handed out.
std::optional<std::string> sidOfUserNumber(std::uint32_t number);

}  // namespace nexgate
