/*
 * Defines the per-build constants from the single registry-version setting; compilation stops if
 * the build does not set it.
 */
#include "KestruneBuild.h"

#include <RadStudio/ToolsAPI.hpp>

#ifndef KESTRUNE_RAD_REGISTRY_MAJOR
#error "KESTRUNE_RAD_REGISTRY_MAJOR (the IDE's registry version) must be set by the build"
#endif

// Two levels expand the setting before it is stringised and widened: 37 gives L"37", and the key
// ends in 37.0.
#define KESTRUNE_STR2(x) #x
#define KESTRUNE_STR(x) KESTRUNE_STR2(x)
#define KESTRUNE_WIDEN2(x) L##x
#define KESTRUNE_WIDEN(x) KESTRUNE_WIDEN2(x)

const wchar_t IDERegistryKey[] =
    L"Software\\Embarcadero\\BDS\\" KESTRUNE_WIDEN(KESTRUNE_STR(KESTRUNE_RAD_REGISTRY_MAJOR)) L".0";

namespace KestruneBuild {
const bool NamedMenuImages = KESTRUNE_RAD_REGISTRY_MAJOR == 22 || KESTRUNE_RAD_REGISTRY_MAJOR == 23;
const GUID SourceEditorIID =
    KESTRUNE_RAD_REGISTRY_MAJOR == 11 ? ToolsAPI::IID_IOTASourceEditor110 : ToolsAPI::IID_IOTASourceEditor;
} // namespace KestruneBuild
