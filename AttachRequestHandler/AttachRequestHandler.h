// The attach request server: one pipe instance and one server thread per
// handler. Clients write one AttachRequest per connection and read one
// AttachReply; for each request the server starts the attach helper of the
// target's bitness from the host executable's directory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Owned by the caller of the start export until it hands it to the stop export.
struct AttachRequestHandler {
    HANDLE thread;
    DWORD threadId;
    HANDLE pipe;
    // Set once by the stop export; read by the server thread before each wait
    // for a client, so a client already connected is still served.
    volatile LONG stopRequested;
    // Whether the server thread is in a pipe call, the only calls a stop may
    // cancel (kNotInPipeCall, kInPipeCall, kWakingPipeCall): the thread
    // publishes kInPipeCall and kNotInPipeCall around each of them, and the
    // stop export holds kWakingPipeCall for the length of its cancel.
    volatile LONG pipeCall;
};

// A cancel outside a pipe call could abort the file I/O of CreateProcessW and
// fail a request being served. The stop export moves kInPipeCall to
// kWakingPipeCall for the length of its cancel, and the thread does not leave
// a pipe call while that lasts, so a cancel reaches a pipe call or nothing.
enum : LONG { kNotInPipeCall = 0, kInPipeCall = 1, kWakingPipeCall = 2 };

// The request as it arrives: every field an unsigned 32-bit little-endian word.
struct AttachRequest {
    std::uint32_t initIdLow;
    std::uint32_t initIdHigh;
    std::uint32_t targetPid;
    std::uint32_t targetIs32Bit;
    std::uint32_t mainPid;
    std::uint32_t reserved;
};
static_assert(sizeof(AttachRequest) == 24, "AttachRequest is 24 bytes");

struct AttachReply {
    std::uint32_t started;
};
static_assert(sizeof(AttachReply) == 4, "AttachReply is 4 bytes");

DWORD WINAPI AttachRequestHandlerThreadProc(LPVOID parameter);

// Directory of the host process's executable, without a trailing backslash.
std::wstring GetHostExecutableDirectory();

// The attach helper's command line for one request.
std::wstring BuildAttachHelperCommandLine(const AttachRequest& request);

// Security attributes of the pipe: a DACL admitting only the account that
// runs the host process, LocalSystem and the Administrators group.
class PipeSecurity {
public:
    PipeSecurity();
    ~PipeSecurity();
    PipeSecurity(const PipeSecurity&) = delete;
    PipeSecurity& operator=(const PipeSecurity&) = delete;

    // Null when the descriptor could not be built.
    SECURITY_ATTRIBUTES* attributes() { return m_built ? &m_attributes : nullptr; }

    // True when the pipe of `instance` is owned by the host's account (its
    // token user or default owner) and carries exactly this access list. An
    // instance that joins a pipe someone else created takes that pipe's
    // security, whatever was asked for.
    bool Guards(HANDLE instance) const;

private:
    bool m_built = false;
    void* m_acl = nullptr;
    void* m_userSid = nullptr;
    void* m_ownerSid = nullptr;
    SECURITY_DESCRIPTOR m_descriptor = {};
    SECURITY_ATTRIBUTES m_attributes = {};
};
