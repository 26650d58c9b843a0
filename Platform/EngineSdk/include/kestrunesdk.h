// The engine library's functions that the attach helper and the engine host
// programs call. Imported by name from kestrunesdk32.dll / kestrunesdk64.dll;
// standard-call in the 32-bit build.
#pragma once

#include <windows.h>

#include <cstdint>

#ifdef KESTRUNESDK_BUILDING
#define KESTRUNESDK_API extern "C" __declspec(dllexport)
#else
#define KESTRUNESDK_API extern "C" __declspec(dllimport)
#endif

KESTRUNESDK_API int __stdcall KestruneSDK_InitById(int initKind, std::uint64_t initId, HANDLE mainProcess,
                                                   int reserved1, int reserved2);
KESTRUNESDK_API int __stdcall KestruneSDK_WriteLogW(const wchar_t* text);
KESTRUNESDK_API int __stdcall KestruneSDK_AttachToProcess(HANDLE targetProcess);

// Entries with the argument shape of a rundll32 entry point.
KESTRUNESDK_API int __stdcall KestruneSDK_DbgInfoProviderW(void* window, void* instance, wchar_t* commandLine,
                                                           int show);
KESTRUNESDK_API int __stdcall KestruneSDK_KestruneDebuggerW(void* window, void* instance, wchar_t* commandLine,
                                                            int show);
KESTRUNESDK_API int __stdcall KestruneSDK_AsyncSymbolsLoaderW(void* window, void* instance, wchar_t* commandLine,
                                                              int show);
