// How the tests reach unmangle and the platform services they need: natively
// the core library is linked in; on Windows the shipped DLL is loaded and the
// export is called through a standard-call pointer, as a real caller would.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "SymbolUnmangler.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace umtest {

typedef UnmangleResult(UM_STDCALL *UnmangleFn)(char *, char *, uint32_t, char *, char *, int32_t,
                                               int32_t);

#ifdef _WIN32
inline HMODULE library()
{
    static HMODULE module = LoadLibraryA(UM_DLL_NAME);
    return module;
}
inline UnmangleFn exportByName()
{
    return reinterpret_cast<UnmangleFn>(
        reinterpret_cast<void *>(GetProcAddress(library(), "unmangle")));
}
inline UnmangleFn exportByOrdinal()
{
    return reinterpret_cast<UnmangleFn>(
        reinterpret_cast<void *>(GetProcAddress(library(), MAKEINTRESOURCEA(1))));
}
#else
inline UnmangleFn exportByName() { return &unmangle; }
inline UnmangleFn exportByOrdinal() { return &unmangle; }
#endif

inline void setTroubledName(const char *value)
{
#ifdef _WIN32
    // msvcrt's getenv reads the runtime's own copy, which _putenv updates;
    // an empty value there removes the variable.
    if (value) {
        char text[64] = "SHOW_TROUBLED_NAME=";
        std::strcat(text, value);
        _putenv(text);
    } else {
        _putenv("SHOW_TROUBLED_NAME=");
    }
#else
    if (value)
        setenv("SHOW_TROUBLED_NAME", value, 1);
    else
        unsetenv("SHOW_TROUBLED_NAME");
#endif
}

// A source that ends with the last byte of a read-only page, followed by a
// page that cannot be touched at all: a write into it or a read past its
// NUL faults.
class ReadOnlySource {
public:
    explicit ReadOnlySource(const std::string &text)
    {
#ifdef _WIN32
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        page_ = si.dwPageSize;
        base_ = static_cast<char *>(
            VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        base_ = static_cast<char *>(
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
#endif
        text_ = base_ + page_ - text.size() - 1;
        std::memcpy(text_, text.c_str(), text.size() + 1);
#ifdef _WIN32
        DWORD old;
        VirtualProtect(base_, page_, PAGE_READONLY, &old);
        VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
#else
        mprotect(base_, page_, PROT_READ);
        mprotect(base_ + page_, page_, PROT_NONE);
#endif
    }
    ~ReadOnlySource()
    {
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, 2 * page_);
#endif
    }
    ReadOnlySource(const ReadOnlySource &) = delete;
    ReadOnlySource &operator=(const ReadOnlySource &) = delete;
    char *text() const { return text_; }

private:
    size_t page_ = 0;
    char *base_ = nullptr;
    char *text_ = nullptr;
};

#ifdef _WIN32
inline DWORD WINAPI runFunction(LPVOID p)
{
    (*static_cast<const std::function<void()> *>(p))();
    return 0;
}
#endif

// Runs fn on a thread whose stack is only stackBytes large.
inline bool runOnSmallStack(size_t stackBytes, const std::function<void()> &fn)
{
#ifdef _WIN32
    HANDLE t = CreateThread(nullptr, stackBytes, runFunction,
                            const_cast<std::function<void()> *>(&fn),
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!t)
        return false;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return true;
#else
    pthread_attr_t attr;
    pthread_t t;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    int rc = pthread_create(
        &t, &attr,
        [](void *p) -> void * {
            (*static_cast<const std::function<void()> *>(p))();
            return nullptr;
        },
        const_cast<std::function<void()> *>(&fn));
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return false;
    pthread_join(t, nullptr);
    return true;
#endif
}

} // namespace umtest
