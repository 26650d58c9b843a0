// Wine's CreateProcessW now and then fails under load with
// ERROR_INTERNAL_ERROR (about one start in 1,700, a plain loop of starts
// without any of this project's code included) though the program and its
// command line are fine. The server rightly answers such a start "not
// started", with no second try; the tests start again on just that error, a
// few times, and say so on stderr, so that a run is not red for wine's sake.
// Every other failure (a missing program, access refused, a bad command line)
// is passed on at once, as it is.
//
// Between tries it waits 50 ms, then 100, 200 and 400: the failure comes in a
// busy moment, and tries made straight after one another would all land in
// it. Doubling spreads the five tries over three quarters of a second, which
// outlasts such a moment yet keeps a start that gives up short.
//
// The library under test stays the shipped one: the test swaps the entry for
// CreateProcessW in a loaded module's import address table.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace KestruneTesting {

typedef BOOL(WINAPI* CreateProcessWFn)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                       LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);

// Tries of one start in all, the first included.
constexpr int kStartAttempts = 5;

// Routes the module's imported CreateProcessW through the retrying start.
// The number of the module's import entries that now go through it (0: the
// module imports no CreateProcessW, or the entry could not be written).
int RetryWineStartFailures(HMODULE module);

// The start the retrying one calls, for a test that scripts failures: null
// puts kernel32's back. Returns the one it replaces.
CreateProcessWFn SetUnderlyingStart(CreateProcessWFn start);

typedef void (*StartPauseFn)(DWORD milliseconds);

// The wait between tries, for a test that watches it: null puts the real one
// (at least the milliseconds asked for) back. Returns the one it replaces.
StartPauseFn SetStartPause(StartPauseFn pause);

// The notes written to stderr so far, in order.
std::vector<std::string> StartRetryNotes();

} // namespace KestruneTesting
