// A client of the attach request pipe as the server expects clients to be:
// one request per connection, the reply read by a transaction (a separate
// write and read can lose the reply, which the server sends just before it
// disconnects).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace PipeClient {

extern const wchar_t kPipeName[];

struct Outcome {
    bool replied = false;     // a 4-byte reply arrived
    std::uint32_t started = 0;
    DWORD replySize = 0;
    DWORD error = 0;          // of the call that failed
    bool openFailed = false;
};

// Connects, waiting (bounded) for a free instance; INVALID_HANDLE_VALUE and
// *error when no instance became free.
HANDLE Open(DWORD* error, DWORD waitMs = 30000);

Outcome Transact(const std::vector<std::uint8_t>& request);
Outcome Call(const std::vector<std::uint8_t>& request);

} // namespace PipeClient
