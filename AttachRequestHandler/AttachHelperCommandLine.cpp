#include "AttachRequestHandler.h"

std::wstring BuildAttachHelperCommandLine(const AttachRequest& request)
{
    // initKind is always 1; the numbers go out as signed 32-bit decimals, the
    // form in which the attach helper reads them back.
    wchar_t numbers[256];
    wsprintfW(numbers, L"%d %d %d %d %d", 1, int(request.initIdLow), int(request.initIdHigh),
              int(request.targetPid), int(request.mainPid));
    std::wstring commandLine = L"\"";
    commandLine += GetHostExecutableDirectory();
    commandLine += request.targetIs32Bit != 0 ? L"\\KestruneAttachHelper32.exe\" " : L"\\KestruneAttachHelper64.exe\" ";
    commandLine += numbers;
    return commandLine;
}
