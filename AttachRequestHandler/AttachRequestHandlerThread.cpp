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

} // namespace

DWORD WINAPI AttachRequestHandlerThreadProc(LPVOID parameter)
{
    AttachRequestHandler* handler = static_cast<AttachRequestHandler*>(parameter);
    HANDLE pipe = handler->pipe;
    while (!StopRequested(handler)) {
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            DisconnectNamedPipe(pipe);
            continue;
        }
        AttachRequest request = kRequestPresets;
        DWORD read = 0;
        // A failed read (client gone, message over 24 bytes, or a stop waking
        // the thread) gets no reply. A short message keeps the presets beyond it.
        if (ReadFile(pipe, &request, sizeof request, &read, nullptr)) {
            AttachReply reply = {StartAttachHelper(request) ? 1u : 0u};
            DWORD written = 0;
            WriteFile(pipe, &reply, sizeof reply, &written, nullptr);
        }
        // At once: a client has the reply only if its read is already pending.
        DisconnectNamedPipe(pipe);
    }
    return 0;
}
