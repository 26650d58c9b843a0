// Stand-in for the string and file routines of the rtl (SysUtils, StrUtils).
#pragma once

#include "System.hpp"

namespace System {

// Every occurrence of from, ignoring letter case; the inserted text is not
// searched again.
RTL_API WideString ReplaceText(const WideString& text, const WideString& from, const WideString& to);
// The part after the last "\" or ":" ("/" is not a delimiter).
RTL_API WideString ExtractFileName(const WideString& path);
// Case of the ASCII letters ignored, every other character by its code.
RTL_API int CompareText(const WideString& a, const WideString& b);
// Changes only A to Z.
RTL_API WideString LowerCase(const WideString& s);
// An existing file, not a directory; links are followed.
RTL_API bool FileExists(const WideString& path);

} // namespace System
