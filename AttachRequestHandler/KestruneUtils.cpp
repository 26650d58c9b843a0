// Exports of KestruneUtils32.dll / KestruneUtils64.dll: start and stop an
// attach request server thread. Standard-call, undecorated names, ordinals 1
// and 2 (see the .def files).
#include "AttachRequestHandler.h"

#include <new>

namespace {

const wchar_t kPipeName[] = L"\\\\.\\pipe\\KestruneDbgSrv";
constexpr DWORD kPipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
static_assert(kPipeMode == 0x0E, "pipe mode");
constexpr DWORD kOutBufferSize = sizeof(AttachReply);
constexpr DWORD kInBufferSize = sizeof(AttachRequest);

// How long the stop export waits between two attempts to wake the thread: a
// cancel only reaches a call that is already blocked, so a thread that was
// about to block when the first one came is woken by a later one.
constexpr DWORD kWakeRetryMs = 50;

void FreeHandler(AttachRequestHandler* handler)
{
    if (handler->thread)
        CloseHandle(handler->thread);
    if (handler->pipe != INVALID_HANDLE_VALUE)
        CloseHandle(handler->pipe);
    delete handler;
}

AttachRequestHandler* StartHandler()
{
    AttachRequestHandler* handler =
        new (std::nothrow) AttachRequestHandler{nullptr, 0, INVALID_HANDLE_VALUE, 0, kNotInPipeCall};
    if (!handler)
        return nullptr;
    PipeSecurity security;
    if (!security.attributes()) {
        FreeHandler(handler);
        return nullptr;
    }
    handler->pipe = CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX, kPipeMode, PIPE_UNLIMITED_INSTANCES,
                                     kOutBufferSize, kInBufferSize, 0, security.attributes());
    // Someone else's pipe of that name would hand our instance its own
    // security: refuse to serve on it.
    if (handler->pipe == INVALID_HANDLE_VALUE || !security.Guards(handler->pipe)) {
        FreeHandler(handler);
        return nullptr;
    }
    handler->thread = CreateThread(nullptr, 0, AttachRequestHandlerThreadProc, handler, 0, &handler->threadId);
    if (!handler->thread) {
        FreeHandler(handler);
        return nullptr;
    }
    return handler;
}

void StopHandler(AttachRequestHandler* handler)
{
    InterlockedExchange(&handler->stopRequested, 1);
    // The thread checks the request before each wait for a client; wake it
    // from the synchronous pipe call it is in (waiting for a client, or
    // reading the request of a client that sends nothing, even one that
    // connected after this request). Outside a pipe call it is serving a
    // request, which runs to its reply: just wait.
    for (;;) {
        DWORD state = WaitForSingleObject(handler->thread, 0);
        if (state != WAIT_TIMEOUT)
            break;
        if (InterlockedCompareExchange(&handler->pipeCall, kWakingPipeCall, kInPipeCall) == kInPipeCall) {
            CancelSynchronousIo(handler->thread);
            InterlockedExchange(&handler->pipeCall, kInPipeCall);
        }
        if (WaitForSingleObject(handler->thread, kWakeRetryMs) != WAIT_TIMEOUT)
            break;
    }
    FreeHandler(handler);
}

} // namespace

extern "C" void* __stdcall KestruneUtils_StartAttachToProcessRequestHandlerThread()
{
    try {
        return StartHandler();
    } catch (...) {
        return nullptr;
    }
}

extern "C" void __stdcall KestruneUtils_StopAttachToProcessRequestHandlerThread(void* handler)
{
    if (!handler)
        return;
    try {
        StopHandler(static_cast<AttachRequestHandler*>(handler));
    } catch (...) {
    }
}

// Nothing to set up or tear down: every handler is created and freed by the
// exports.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
