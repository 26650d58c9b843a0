// Engine host program: hands the process's whole command line to one entry
// of the engine library and exits with 0 when it returns. The entry is chosen
// per build (KESTRUNE_ENGINE_ENTRY).
#include "kestrunesdk.h"

#include <windows.h>

#ifndef KESTRUNE_ENGINE_ENTRY
#error "KESTRUNE_ENGINE_ENTRY names the engine entry this program hosts"
#endif

int wmain()
{
    KESTRUNE_ENGINE_ENTRY(nullptr, nullptr, GetCommandLineW(), 0);
    return 0;
}
