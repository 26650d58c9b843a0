/* Public interface of the symbol demangler: one export, unmangle. */
#ifndef SYMBOL_UNMANGLER_H
#define SYMBOL_UNMANGLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(_WIN64)
/* Only 32-bit Windows builds use __stdcall; elsewhere the macro is empty. */
#define UM_STDCALL __stdcall
#else
#define UM_STDCALL
#endif

/* The result packs a kind in the low byte, content flags from bit 8 up, status bits 24 to 26, and
   UmNotMangled on bit 30. */
typedef uint32_t UnmangleResult;

/* Kind of the name (low byte). */
#define UmFunction        0x00000001u
#define UmConstructor     0x00000002u
#define UmDestructor      0x00000003u
#define UmOperator        0x00000004u
#define UmConversion      0x00000005u
#define UmOther           0x00000006u
#define UmThunkVc         0x00000007u
#define UmTypeDescriptor  0x00000008u
#define UmModifierOrEnd   0x00000009u
#define UmVdThunk         0x0000000Au
#define UmThunkDc         0x0000000Bu
#define UmKindMask        0x000000FFu

/* What the name contains. */
#define UmQualified       0x00000100u
#define UmTemplate        0x00000200u
#define UmVdFlag          0x00000400u
#define UmFrndl           0x00000800u
#define UmChtbl           0x00001000u
#define UmOdtbl           0x00002000u
#define UmThrwl           0x00004000u
#define UmEctbl           0x00008000u
#define UmLinkProc        0x00010000u
/* Covers UmVdFlag through UmLinkProc but not UmQualified or UmTemplate; any of these bits, like
   UmTypeDescriptor, moves the name's start past the first space of its prefix word. */
#define UmSpecialMask     0x0001FC00u

/* Status. */
#define UmOutputFull      0x01000000u
#define UmInputLimit      0x02000000u
#define UmMalformed       0x04000000u
#define UmStatusMask      0x07000000u

/* Returned alone when the source is NULL, lacks the leading "@", or ends in "@" and digits; in the
   last two cases the source is copied through. */
#define UmNotMangled      0x40000000u

UnmangleResult UM_STDCALL unmangle(char *source, char *output, uint32_t outputSize,
                                   char *qualifierOut, char *baseNameOut,
                                   int32_t withArguments, int32_t pascalStyle);

#ifdef __cplusplus
}
#endif

#endif
