/*
 * Routes a module's imported CreateProcessW through RetryingStart, which repeats a start that
 * failed with ERROR_INTERNAL_ERROR, up to kStartAttempts tries, and passes every other outcome
 * through. RetryWineStartFailures rewrites the matching import address table slots.
 * SetUnderlyingStart and SetStartPause atomically swap the start being retried and the wait
 * between tries; null in either means kernel32's CreateProcessW or WaitAtLeast. Each retry is
 * printed to stderr and also appended, under a lock, to a list that StartRetryNotes copies.
 */
#include "StartRetry.h"

#include <cstdio>

namespace KestruneTesting {

namespace {

// From kernel32's exports, not from `CreateProcessW`: that name reads this
// program's own import entry, which may be the retrying start by then.
CreateProcessWFn KernelStart()
{
    // Resolved once by a function-local static; if it comes back null, RetryWineStartFailures
    // routes nothing.
    static const CreateProcessWFn start = reinterpret_cast<CreateProcessWFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateProcessW")));
    return start;
}

// Null in either pointer selects the default, so a test can restore the default without knowing
// it.
void* volatile g_underlying = nullptr;
void* volatile g_pause = nullptr;

SRWLOCK g_notesLock = SRWLOCK_INIT;
std::vector<std::string> g_notes;

CreateProcessWFn Underlying()
{
    // Compare-exchanging null with null never changes the pointer; it only reads it atomically.
    void* start = InterlockedCompareExchangePointer(&g_underlying, nullptr, nullptr);
    return start ? reinterpret_cast<CreateProcessWFn>(start) : KernelStart();
}

// Sleep may return up to a clock tick early; the wait is measured instead.
void WaitAtLeast(DWORD milliseconds)
{
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    // Converts the milliseconds to counter ticks, rounded up; at a 10 MHz counter, 50 ms is 500000
    // ticks.
    const LONGLONG ticks = (frequency.QuadPart * milliseconds + 999) / 1000;
    for (;;) {
        QueryPerformanceCounter(&now);
        const LONGLONG left = ticks - (now.QuadPart - start.QuadPart);
        if (left <= 0)
            return;
        // Sleeps the rest of the wait rounded up to whole milliseconds, then measures again, so an
        // early wake only loops.
        Sleep(DWORD((left * 1000 + frequency.QuadPart - 1) / frequency.QuadPart));
    }
}

StartPauseFn Pause()
{
    void* pause = InterlockedCompareExchangePointer(&g_pause, nullptr, nullptr);
    return pause ? reinterpret_cast<StartPauseFn>(pause) : WaitAtLeast;
}

// The wait after the given try failed with wine's error: 50 ms, doubling.
DWORD PauseAfter(int attempt) { return 50u << (attempt - 1); }

void Note(int again, LPCWSTR applicationName, LPCWSTR commandLine)
{
    std::string note = "wine's CreateProcessW failed with ERROR_INTERNAL_ERROR; starting again (" +
                       std::to_string(again) + "): ";
    // Uses the command line, or the application name when there is none; non-ASCII characters
    // become '?' so the note stays single-byte text.
    for (LPCWSTR c = commandLine ? commandLine : applicationName; c && *c; ++c)
        note += *c < 128 ? char(*c) : '?';
    std::fprintf(stderr, "%s\n", note.c_str());
    std::fflush(stderr);
    // The exclusive lock keeps an append from overlapping StartRetryNotes' shared-lock copy.
    AcquireSRWLockExclusive(&g_notesLock);
    g_notes.push_back(note);
    ReleaseSRWLockExclusive(&g_notesLock);
}

BOOL WINAPI RetryingStart(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                          LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                          LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startup,
                          LPPROCESS_INFORMATION process)
{
    // With kStartAttempts 5, four ERROR_INTERNAL_ERROR failures are each noted and followed by
    // waits of 50, 100, 200 and 400 ms. A fifth failure returns FALSE with that error still the
    // thread's last error.
    for (int attempt = 1;; ++attempt) {
        if (Underlying()(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                         environment, currentDirectory, startup, process))
            return TRUE;
        const DWORD error = GetLastError();
        // Any other error returns at once, with its last error untouched, so the caller sees the
        // real failure.
        if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts)
            return FALSE;
        Note(attempt, applicationName, commandLine);
        Pause()(PauseAfter(attempt));
    }
}

} // namespace

int RetryWineStartFailures(HMODULE module)
{
    // A bound slot holds kernel's address; a slot already routed holds retrying and is counted, so
    // a second call reports the same number without writing again.
    const CreateProcessWFn kernel = KernelStart();
    const CreateProcessWFn retrying = RetryingStart;
    if (!module || !kernel)
        return 0;
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return 0;
    int routed = 0;
    // The loader has bound every entry: the one for CreateProcessW holds
    // kernel32's address, whatever name the module imported it under.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        // FirstThunk is the bound address table, ending at a zero entry. Slots are matched by
        // address, so an import under any name is found.
        for (auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); entry->u1.Function; ++entry) {
            void** slot = reinterpret_cast<void**>(&entry->u1.Function);
            if (*slot == reinterpret_cast<void*>(retrying)) {
                ++routed;
                continue;
            }
            if (*slot != reinterpret_cast<void*>(kernel))
                continue;
            DWORD protection = 0;
            // Import tables usually lie in read-only pages; a slot whose protection cannot be
            // lifted is skipped and not counted.
            if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection))
                continue;
            // The pointer is swapped atomically, so a thread calling through the slot at that
            // moment reads either the old target or the new one, never a mix.
            InterlockedExchangePointer(slot, reinterpret_cast<void*>(retrying));
            // Puts back the protection that was there before.
            VirtualProtect(slot, sizeof *slot, protection, &protection);
            ++routed;
        }
    }
    return routed;
}

CreateProcessWFn SetUnderlyingStart(CreateProcessWFn start)
{
    // Turns the null default into kernel32's address, so a test can hand the returned start back
    // to restore the previous behaviour.
    void* old = InterlockedExchangePointer(&g_underlying, reinterpret_cast<void*>(start));
    return old ? reinterpret_cast<CreateProcessWFn>(old) : KernelStart();
}

StartPauseFn SetStartPause(StartPauseFn pause)
{
    void* old = InterlockedExchangePointer(&g_pause, reinterpret_cast<void*>(pause));
    return old ? reinterpret_cast<StartPauseFn>(old) : WaitAtLeast;
}

std::vector<std::string> StartRetryNotes()
{
    AcquireSRWLockShared(&g_notesLock);
    // The caller gets a snapshot that later notes do not change.
    std::vector<std::string> notes = g_notes;
    ReleaseSRWLockShared(&g_notesLock);
    return notes;
}

} // namespace KestruneTesting
