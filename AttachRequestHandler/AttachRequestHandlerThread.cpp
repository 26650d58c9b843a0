#include "AttachRequestHandler.h"

#include <new>

namespace {

constexpr AttachRequest kRequestPresets = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0};

// Starts the attach helper without waiting for it; true when the process was created.
bool StartAttachHelper(const AttachRequest& request)
{
    std::wstring commandLine;
    try {
        commandLine = BuildAttachHelperCommandLine(request);
    } catch (const std::bad_alloc&) {
        // Out of memory: answered like any other helper that could not start.
        return false;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool StopRequested(AttachRequestHandler* handler)
{
    return InterlockedCompareExchange(&handler->stopRequested, 0, 0) != 0;
}

// Published before each pipe call: a stop that finds it cancels the call,
// again until the call is reached.
void PublishPipeCall(AttachRequestHandler* handler)
{
    InterlockedExchange(&handler->pipeCall, kInPipeCall);
}

// Before the wait for a client: published, then a look at the stop request,
// so a stop either finds the thread in its wait or is seen here before the
// thread blocks. False when a stop has been asked for.
bool EnterWaitForClient(AttachRequestHandler* handler)
{
    PublishPipeCall(handler);
    return !StopRequested(handler);
}

void LeavePipeCall(AttachRequestHandler* handler)
{
    // Held while a stop cancels: its cancel must hit this call or nothing,
    // never what the thread does next.
    while (InterlockedCompareExchange(&handler->pipeCall, kNotInPipeCall, kInPipeCall) != kInPipeCall)
        SwitchToThread();
}

} // namespace

DWORD WINAPI AttachRequestHandlerThreadProc(LPVOID parameter)
{
    AttachRequestHandler* handler = static_cast<AttachRequestHandler*>(parameter);
    HANDLE pipe = handler->pipe;
    for (;;) {
        if (!EnterWaitForClient(handler)) {
            LeavePipeCall(handler);
            return 0;
        }
        const bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        LeavePipeCall(handler);
        if (!connected) {
            DisconnectNamedPipe(pipe);
            continue;
        }
        AttachRequest request = kRequestPresets;
        DWORD read = 0;
        // Read even when a stop has come since the connection: a request
        // already in the pipe arrives at once and is served, while the read of
        // a client that sends nothing blocks and is cancelled by the stop. A
        // failed read (client gone, message over 24 bytes, or a stop waking
        // the thread) gets no reply. A short message keeps the presets beyond it.
        PublishPipeCall(handler);
        const bool received = ReadFile(pipe, &request, sizeof request, &read, nullptr);
        LeavePipeCall(handler);
        if (received) {
            // Being served: a stop waits for the helper's start. The reply is
            // written even when a stop has come meanwhile; only a write that
            // blocks (a full pipe) is cancelled by it.
            AttachReply reply = {StartAttachHelper(request) ? 1u : 0u};
            DWORD written = 0;
            PublishPipeCall(handler);
            WriteFile(pipe, &reply, sizeof reply, &written, nullptr);
            LeavePipeCall(handler);
        }
        // At once: a client has the reply only if its read is already pending.
        DisconnectNamedPipe(pipe);
    }
}
