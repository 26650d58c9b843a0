#include "KestruneExtension.h"

#include <RadStudio/Registry.hpp>
#include <RadStudio/SysUtils.hpp>

#include <memory>

using System::DelphiInterface;
using System::TStringList;
using System::WideString;

__declspec(dllexport) IKestruneExtension* KestruneExtensionInstance = nullptr;

// One read: its own accessor, read-only, in the registry view of the build's
// bitness (no view flag), the key never created. Absent: false.
static bool readText(const WideString& key, const wchar_t* valueName, WideString& value)
{
    System::TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(key, false))
        return false;
    bool present = reg.ValueExists(valueName);
    if (present)
        value = reg.ReadString(valueName);
    reg.CloseKey();
    return present;
}

WideString ReadRootDir(const WideString& key)
{
    WideString root;
    readText(key, L"RootDir", root);
    return root;
}

TStringList* ReadBrowsingPaths(const WideString& root, const WideString& key)
{
    WideString value;
    if (!readText(key, L"Browsing Path", value))
        return nullptr;
    std::unique_ptr<TStringList> list(new TStringList);
    list->SetText(System::ReplaceText(value, L";", L"\r\n"));
    if (!root.empty())
        list->SetText(System::ReplaceText(list->Text(), L"$(BDS)", root));
    return list.release();
}

TKestruneExtension::TKestruneExtension() : FRefCount(1), FEditorInfoList(new System::TList) {}

TKestruneExtension* TKestruneExtension::Create()
{
    TKestruneExtension* extension = new TKestruneExtension;
    try {
        extension->ReadSettings();
    } catch (...) {
        delete extension;
        throw;
    }
    return extension;
}

void TKestruneExtension::ReadSettings()
{
    const WideString key = IDERegistryKey;
    FIDERootDirPath = ReadRootDir(key);
    FBrowsingPaths32 = ReadBrowsingPaths(FIDERootDirPath, key + L"\\Library\\Win32");
    if (FBrowsingPaths32)
        FBrowsingPaths64 = ReadBrowsingPaths(FIDERootDirPath, key + L"\\Library\\Win64");
    else
        FBrowsingPaths32 = ReadBrowsingPaths(FIDERootDirPath, key + L"\\Library");
}

// Runs only when Create's reading of the settings raises (the creation
// reference is never released); the lists go with it.
TKestruneExtension::~TKestruneExtension()
{
    delete FBrowsingPaths64;
    delete FBrowsingPaths32;
    delete FEditorInfoList;
}

HRESULT KCALL TKestruneExtension::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, ToolsAPI::IID_IOTADebuggerNotifier))
        *out = static_cast<ToolsAPI::IOTADebuggerNotifier*>(this);
    else if (IsEqualGUID(iid, IID_IKestruneRADStudioHost))
        *out = static_cast<IKestruneRADStudioHost*>(this);
    else if (IsEqualGUID(iid, IID_IKestruneAxControlHost))
        *out = static_cast<IKestruneAxControlHost*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG KCALL TKestruneExtension::AddRef()
{
    return static_cast<ULONG>(++FRefCount);
}

ULONG KCALL TKestruneExtension::Release()
{
    LONG count = --FRefCount;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

void KCALL TKestruneExtension::Init(IKestruneForm* KestruneForm)
{
    FKestruneForm = KestruneForm;
    System::TWinControl* W = KestruneForm->GetWinControl();
    TKestruneControl* control = System::TOleControl::Create<TKestruneControl>(W);
    FKestruneControl = control;
    control->SetParent(W);
    control->SetAlign(System::alClient);
    // The control adds its own reference to the host it keeps.
    control->ControlInterface()->SetHost(static_cast<IKestruneAxControlHost*>(this));
}

TKestruneControl* KCALL TKestruneExtension::GetKestruneControl()
{
    return FKestruneControl;
}

void KCALL TKestruneExtension::FormDestroying(IKestruneForm* KestruneForm)
{
    // The control goes only with its own window. After an Init that failed on
    // a second window, the control is still the first window's: that pair
    // stays the one the host methods reach.
    if (FKestruneControl && FKestruneControl->Owner() == KestruneForm->GetWinControl())
        FKestruneControl = nullptr;
    if (FKestruneForm.Get() != KestruneForm)
        return;
    FKestruneForm.Reset();
    if (FKestruneControl)
        FKestruneForm = dynamic_cast<IKestruneForm*>(FKestruneControl->Owner());
}

void TKestruneExtension::ForgetToolWindow()
{
    FKestruneControl = nullptr;
    FKestruneForm.Reset();
}

IKestruneForm* TKestruneExtension::RequireForm() const
{
    // Without a tool window the host methods fail (E_UNEXPECTED).
    if (!FKestruneForm)
        throw System::EAccessViolation(L"No tool window");
    return FKestruneForm.Get();
}

// OpenFileAtLine and the editor cache: KestruneExtensionNavigation.cpp.

HRESULT KCALL TKestruneExtension::ShowToolWindow()
{
    try {
        // The control-level show, not the form's own.
        RequireForm()->GetWinControl()->Show();
        return S_OK;
    } catch (...) {
        return SafeCallException(nullptr, nullptr);
    }
}

HRESULT KCALL TKestruneExtension::PropertyChanged(BSTR propertyName)
{
    try {
        IKestruneForm* form = RequireForm();
        const WideString name(propertyName ? propertyName : L"", SysStringLen(propertyName));
        form->OnPropertyChanged(name);
        return S_OK;
    } catch (...) {
        return SafeCallException(nullptr, nullptr);
    }
}

void KCALL TKestruneExtension::ProcessDestroyed(ToolsAPI::IOTAProcess*)
{
    // Exceptions pass to the IDE, which made the call.
    if (!FKestruneControl)
        return;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    FKestruneControl->ControlInterface()->get_Enabled(&enabled);
    if (!enabled)
        return;
    RequireForm()->GetWinControl()->Show();
    FKestruneControl->ControlInterface()->ShowResults();
}

void KestruneExtension_Initialization()
{
    TKestruneExtension* extension = TKestruneExtension::Create();
    IKestruneExtension* instance = extension;
    instance->AddRef();
    KestruneExtensionInstance = instance;
}

void KestruneExtension_Finalization()
{
    if (IKestruneExtension* instance = KestruneExtensionInstance) {
        // No editor registration may outlive the package's code, and no
        // window the object still knows may be reached through it later.
        auto* extension = static_cast<TKestruneExtension*>(instance);
        extension->DetachEditorInfos();
        extension->ForgetToolWindow();
        KestruneExtensionInstance = nullptr;
        instance->Release();
    }
}
