// Test hooks of the Linux COM stand-in (never used by product code).
#pragma once

#include "windows.h"

namespace ComStandIn {

// Makes the next CoCreateFreeThreadedMarshaler calls fail with E_OUTOFMEMORY.
void setFreeThreadedMarshalerFails(bool fails);
// Free-threaded marshalers created and not yet freed.
int liveFreeThreadedMarshalers();
// The outer object that the most recent marshaler delegates to.
IUnknown* lastMarshalerOuter();

// Strings made by SysAllocString* and not yet freed.
int liveBstrCount();

// UTF-16 <-> UTF-8 for paths (the stand-in's file system is the Linux one).
bool utf16ToUtf8(const WCHAR* text, size_t length, char* out, size_t outSize);

} // namespace ComStandIn
