#include "AttachRequestHandler.h"

#include <vector>

std::wstring GetHostExecutableDirectory()
{
    std::vector<wchar_t> buffer(1);
    std::wstring path;
    for (;;) {
        DWORD count = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (count == 0)
            break;
        // A truncated path may lack its terminating zero: use the buffer only
        // when the count shows that the whole path fitted.
        if (count < buffer.size()) {
            path.assign(buffer.data());
            break;
        }
        buffer.assign(std::size_t(count) + 256, L'\0');
    }
    std::size_t slash = path.rfind(L'\\');
    if (slash != std::wstring::npos)
        path.erase(slash);
    return path;
}
