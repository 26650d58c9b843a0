/*
 * Connects to the attach request pipe and exchanges one request for a 32-bit little-endian reply,
 * by either of two routes. Transact opens the pipe through Open's bounded retry, switches it to
 * message read mode, then sends and reads in one transaction. Call leaves the connect, the wait
 * for a free instance, the transaction and the close to CallNamedPipeW. Both fill an Outcome:
 * replied is set only when exactly four bytes came back, and error comes from whichever call
 * failed.
 */
#include "PipeClient.h"

namespace PipeClient {

const wchar_t kPipeName[] = L"\\\\.\\pipe\\KestruneDbgSrv";

HANDLE Open(DWORD* error, DWORD waitMs)
{
    // The elapsed time is an unsigned DWORD difference, so it stays right even when GetTickCount
    // wraps between the start and a later try.
    const DWORD start = GetTickCount();
    for (;;) {
        HANDLE pipe = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            return pipe;
        *error = GetLastError();
        // The deadline is checked only after a failed try, so at least one connect is always
        // attempted, even with a waitMs of 0.
        if (GetTickCount() - start > waitMs)
            return INVALID_HANDLE_VALUE;
        // Busy: every instance is serving; gone: the server is between
        // creating instances or not up yet.
        if (*error == ERROR_PIPE_BUSY)
            WaitNamedPipeW(kPipeName, 1000);
        else if (*error == ERROR_FILE_NOT_FOUND)
            Sleep(5);
        else
            return INVALID_HANDLE_VALUE;
    }
}

Outcome Transact(const std::vector<std::uint8_t>& request)
{
    Outcome outcome;
    HANDLE pipe = Open(&outcome.error);
    if (pipe == INVALID_HANDLE_VALUE) {
        outcome.openFailed = true;
        return outcome;
    }
    // TransactNamedPipe requires a handle in message read mode and fails on a byte-mode handle.
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    std::uint8_t reply[16] = {};
    std::vector<std::uint8_t> message = request;
    message.push_back(0); // TransactNamedPipe needs a buffer even for 0 bytes
    // Only request.size() bytes are sent; the pushed zero only keeps data() non-null when the
    // request is empty.
    if (TransactNamedPipe(pipe, message.data(), DWORD(request.size()), reply, sizeof reply, &outcome.replySize,
                          nullptr)) {
        outcome.replied = outcome.replySize == 4;
        // The bytes are combined least significant first: 01 00 00 00 gives 1. The value is filled
        // even when replySize is not 4, so it means something only when replied is true.
        outcome.started = std::uint32_t(reply[0]) | std::uint32_t(reply[1]) << 8 | std::uint32_t(reply[2]) << 16 |
                          std::uint32_t(reply[3]) << 24;
    } else {
        outcome.error = GetLastError();
    }
    CloseHandle(pipe);
    return outcome;
}

Outcome Call(const std::vector<std::uint8_t>& request)
{
    Outcome outcome;
    std::uint8_t reply[16] = {};
    std::vector<std::uint8_t> message = request;
    message.push_back(0);
    // CallNamedPipeW waits up to 30000 ms for an instance, transacts in message mode and closes,
    // so no handle outlives the call.
    if (CallNamedPipeW(kPipeName, message.data(), DWORD(request.size()), reply, sizeof reply, &outcome.replySize,
                       30000)) {
        outcome.replied = outcome.replySize == 4;
        outcome.started = std::uint32_t(reply[0]) | std::uint32_t(reply[1]) << 8 | std::uint32_t(reply[2]) << 16 |
                          std::uint32_t(reply[3]) << 24;
    } else {
        outcome.error = GetLastError();
    }
    return outcome;
}

} // namespace PipeClient
