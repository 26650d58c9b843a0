/* Prints the settings as the compiler read them from KestruneSettings.h, one
   line each: the name and the bytes in hexadecimal; on Windows also the wide
   form (the literal behind L"") as UTF-16 code units. Given a module, it also
   prints the "LegalCopyright" text of that module's version resource. The
   settings test compares these with the values it configured. */
#include <KestruneSettings.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

static void narrow(const char* name, const char* value)
{
    printf("%s", name);
    for (const unsigned char* p = (const unsigned char*)value; *p; ++p)
        printf(" %02x", *p);
    printf("\n");
}

#ifdef _WIN32
static void wide(const char* name, const wchar_t* value, size_t length)
{
    printf("%s", name);
    for (size_t i = 0; i < length; ++i)
        printf(" %04x", (unsigned)value[i]);
    printf("\n");
}
#define SETTING(name) narrow(#name, name), wide(#name ".wide", L"" name, wcslen(L"" name))
#else
#define SETTING(name) narrow(#name, name)
#endif

int main(int argc, char** argv)
{
    SETTING(KESTRUNE_SUPPORT_URL);
    SETTING(KESTRUNE_HOME_URL);
    SETTING(KESTRUNE_LICENSE_URL);
    SETTING(KESTRUNE_COPYRIGHT);
    SETTING(KESTRUNE_RELEASE);
#ifdef _WIN32
    if (argc > 1) {
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeA(argv[1], &handle);
        /* The size asked for is about twice the resource's (room for ANSI
           copies), and the resource may take up to 64 KiB. */
        BYTE* buffer = size ? (BYTE*)malloc(size) : NULL;
        void* text = NULL;
        UINT length = 0;
        if (!buffer || !GetFileVersionInfoA(argv[1], 0, size, buffer)
            || !VerQueryValueW(buffer, L"\\StringFileInfo\\040904B0\\LegalCopyright", &text, &length) || !text) {
            fprintf(stderr, "no LegalCopyright in %s\n", argv[1]);
            return 1;
        }
        wide("LegalCopyright", (const wchar_t*)text, wcslen((const wchar_t*)text));
    }
#else
    (void)argc;
    (void)argv;
#endif
    return 0;
}
