// What differs between the package builds. Everything here follows from one
// build setting, the IDE's registry version (KESTRUNE_RAD_REGISTRY_MAJOR,
// e.g. 37 for 37.0), and is defined once per build in KestruneBuild.cpp; the
// units themselves are the same in every build.
#pragma once

#include <windows.h>

// Unit KestruneExtension: the IDE's key below HKEY_LOCAL_MACHINE.
extern const wchar_t IDERegistryKey[];

namespace KestruneBuild {
// The builds for 22.0 and 23.0 register their menu images by name.
extern const bool NamedMenuImages;
// The source editor's interface id (the 11.0 build's differs).
extern const GUID SourceEditorIID;
} // namespace KestruneBuild
