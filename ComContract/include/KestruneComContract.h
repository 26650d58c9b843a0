// The COM contract between the Kestrune ActiveX control and the IDE
// integrations that host it. Both integrations call the control, and the
// control calls them back, by vtable position only: the slot order below,
// reserved slots included, is the contract and must never change.
//
// Every method names its calling convention: 32-bit mingw makes member
// functions thiscall by default, while COM slots are stdcall.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <oleauto.h>

namespace Kestrune {
namespace Internal {

// ProgID of the control class (the Qt Creator plug-in creates it by this name).
static constexpr char KestruneAxControlProgId[] = "KestruneLibrary.KestruneAxControl";

// {9E35B0D8-4A1F-4C62-B7E9-08D4C3A1F56B}
static constexpr CLSID CLSID_KestruneAxControl =
    {0x9E35B0D8, 0x4A1F, 0x4C62, {0xB7, 0xE9, 0x08, 0xD4, 0xC3, 0xA1, 0xF5, 0x6B}};
// {A3F1C2D0-5B7E-4C19-9D2A-61E4B8F07C35}
static constexpr IID IID_IKestruneAxControl =
    {0xA3F1C2D0, 0x5B7E, 0x4C19, {0x9D, 0x2A, 0x61, 0xE4, 0xB8, 0xF0, 0x7C, 0x35}};
// {D94E0B6A-2F3C-4E8B-A1D7-0C5B93E2F468}
static constexpr IID IID_IKestruneAxControl2 =
    {0xD94E0B6A, 0x2F3C, 0x4E8B, {0xA1, 0xD7, 0x0C, 0x5B, 0x93, 0xE2, 0xF4, 0x68}};
// {5C2A8E17-93BD-4F60-B4E1-2D7A06C9F3B8}
static constexpr IID IID_IKestruneAxControlHost =
    {0x5C2A8E17, 0x93BD, 0x4F60, {0xB4, 0xE1, 0x2D, 0x7A, 0x06, 0xC9, 0xF3, 0xB8}};
// {E1B7F394-0A6C-4D25-8E3F-B59C71D2A046}
static constexpr IID IID_IKestruneAxControlHost2 =
    {0xE1B7F394, 0x0A6C, 0x4D25, {0x8E, 0x3F, 0xB5, 0x9C, 0x71, 0xD2, 0xA0, 0x46}};
// {2F8D61C5-B4E9-4A73-9C06-E83A15F7D2B9}
static constexpr IID IID_IKestruneAxControlHost3 =
    {0x2F8D61C5, 0xB4E9, 0x4A73, {0x9C, 0x06, 0xE8, 0x3A, 0x15, 0xF7, 0xD2, 0xB9}};
// {7B0E4A92-C6D1-4F38-85A2-3E9F0D64B1C7}
static constexpr IID IID_IKestruneAxControlHostTheme =
    {0x7B0E4A92, 0xC6D1, 0x4F38, {0x85, 0xA2, 0x3E, 0x9F, 0x0D, 0x64, 0xB1, 0xC7}};
// {C48A2D6F-71E0-4B95-A3C8-5F16E9B02D74}
static constexpr IID IID_IKestruneRADStudioHost =
    {0xC48A2D6F, 0x71E0, 0x4B95, {0xA3, 0xC8, 0x5F, 0x16, 0xE9, 0xB0, 0x2D, 0x74}};

class IKestruneAxControlHost;
class IKestruneAxControlHostTheme;

// Implemented by the control; called by both integrations.
class IKestruneAxControl : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE SetHost(IKestruneAxControlHost* host) = 0;  // slot 3
    virtual HRESULT STDMETHODCALLTYPE ShowOptions() = 0;                          // slot 4
    virtual HRESULT STDMETHODCALLTYPE VisitHomePage() = 0;                        // slot 5
    virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;                            // slot 6, never called
    virtual HRESULT STDMETHODCALLTYPE ShowResults() = 0;                          // slot 7
    virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) = 0;     // slot 8
    virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) = 0;      // slot 9
    virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;                            // slot 10, never called
};

// Implemented by the control; called by the Qt Creator plug-in only.
class IKestruneAxControl2 : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE SetHost2(IKestruneAxControlHost* host) = 0; // slot 3
    virtual HRESULT STDMETHODCALLTYPE Initialize() = 0;                           // slot 4
};

// Implemented by both integrations; called by the control. BSTR arguments
// belong to the caller.
class IKestruneAxControlHost : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE OpenFileAtLine(BSTR fileName, LONG line) = 0; // slot 3
    virtual HRESULT STDMETHODCALLTYPE ShowToolWindow() = 0;                         // slot 4
    virtual HRESULT STDMETHODCALLTYPE PropertyChanged(BSTR propertyName) = 0;       // slot 5
};

// Implemented by the Qt Creator plug-in only.
class IKestruneAxControlHost2 : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE OnProcessStarted() = 0;  // slot 3
    virtual HRESULT STDMETHODCALLTYPE OnProcessFinished() = 0; // slot 4
};

// Implemented by the Qt Creator plug-in only. The first argument of
// GetOption is pointer-sized and never read.
class IKestruneAxControlHost3 : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetHostTheme(IKestruneAxControlHostTheme** theme) = 0;                // slot 3
    virtual HRESULT STDMETHODCALLTYPE GetOption(ULONG_PTR reserved, LPCWSTR optionName, VARIANT* value) = 0; // slot 4
};

// Implemented by the Qt Creator plug-in only. index 0..19; the colour is
// red in bits 0-7, green in 8-15, blue in 16-23.
class IKestruneAxControlHostTheme : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetColor(UINT index, COLORREF* color) = 0; // slot 3
};

// Implemented by the RAD Studio package only; method-less, found by QueryInterface.
class IKestruneRADStudioHost : public IUnknown {
};

} // namespace Internal
} // namespace Kestrune
