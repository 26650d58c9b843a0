// Unit KestruneExtension: the package's host object (the control's host, the
// debugger notifier, the tool window's partner), the IDE settings it reads
// from the registry, and the single instance.
#pragma once

#include "KestruneBuild.h"
#include "KestruneExtensionInterfaces.h"
#include "KestruneLibrary_TLB.h"

#include <RadStudio/Classes.hpp>
#include <RadStudio/ToolsAPI.hpp>

// The value "RootDir" of key (below HKEY_LOCAL_MACHINE), as stored; empty
// when the key or the value is missing. Raises when the value is not text.
System::WideString ReadRootDir(const System::WideString& key);
// The directories of the value "Browsing Path" of key, one per ";"-separated
// piece, with "$(BDS)" replaced by root (when root is not empty); nil when
// the key or the value is missing. The caller owns the list. Raises when the
// value is not text.
System::TStringList* ReadBrowsingPaths(const System::WideString& root, const System::WideString& key);

// The parts of a path in text order.
using TWideStringArray = std::vector<System::WideString>;
// The non-empty parts of path; "\" and "/" separate, nothing else is special.
TWideStringArray SplitPath(const System::WideString& path);
// The last parts of path equal all parts of tail, the ASCII letters' case
// ignored. A tail without parts matches every path.
bool PathEndsWith(const System::WideString& path, const System::WideString& tail);
// dir + "\" + name for every entry of dirs that makes an existing file; the
// last such candidate lands in path. False (path untouched) for nil or none.
bool FindFileInDirs(System::TStringList* dirs, const System::WideString& name, System::WideString& path);

class TEditorInfo;

class TKestruneExtension : public System::TInterfacedObject,
                           public ToolsAPI::IOTADebuggerNotifier,
                           public IKestruneRADStudioHost,
                           public IKestruneAxControlHost,
                           public IKestruneExtension {
public:
    // A new object with count 1 (its creation reference, never released) and
    // the IDE settings read. When reading raises, the object is destroyed and
    // the exception passes on.
    static TKestruneExtension* Create();
    ~TKestruneExtension() override;

    // IKestruneExtension
    void KCALL Init(IKestruneForm* KestruneForm) override;
    TKestruneControl* KCALL GetKestruneControl() override;
    void KCALL FormDestroying(IKestruneForm* KestruneForm) override;

    // An entry of the editor cache whose editor is being destroyed leaves the list.
    void OnEditorRemoved(TEditorInfo* EditorInfo);
    // At the package's unload: every entry still in the cache removes its
    // registration on its editor and leaves the list.
    void DetachEditorInfos();
    // At the package's unload: the object lets go of the window and the
    // control. The IDE may keep it as a notifier that could not be removed;
    // its slots then reach nothing.
    void ForgetToolWindow();

private:
    TKestruneExtension();
    void ReadSettings();

    // One QueryInterface, AddRef and Release, and one count, for all interfaces.
    HRESULT KCALL QueryInterface(REFIID iid, void** out) override;
    ULONG KCALL AddRef() override;
    ULONG KCALL Release() override;

    // IOTADebuggerNotifier: only the end of a debugged process does anything.
    void KCALL AfterSave() override {}
    void KCALL BeforeSave() override {}
    void KCALL Destroyed() override {}
    void KCALL Modified() override {}
    void KCALL ProcessCreated(ToolsAPI::IOTAProcess*) override {}
    void KCALL ProcessDestroyed(ToolsAPI::IOTAProcess* process) override;
    void KCALL BreakpointAdded(ToolsAPI::IOTABreakpoint*) override {}
    void KCALL BreakpointDeleted(ToolsAPI::IOTABreakpoint*) override {}

    // IKestruneAxControlHost: an exception inside becomes E_UNEXPECTED.
    HRESULT KCALL OpenFileAtLine(BSTR fileName, LONG line) override;
    HRESULT KCALL ShowToolWindow() override;
    HRESULT KCALL PropertyChanged(BSTR propertyName) override;

    IKestruneForm* RequireForm() const;

    // Source file resolution for relative names (the out path is written
    // only with a True answer). IDE exceptions pass to the caller.
    bool FindFileInProjects(const System::WideString& name, System::WideString& path);
    bool FindFileInProject(ToolsAPI::IOTAProject* project, const System::WideString& name, System::WideString& path);
    bool FindFileInProjectFileList(ToolsAPI::IOTAProjectFileList* fileList, const System::WideString& name,
                                   System::WideString& path);
    bool FindFileInBrowsingPaths(const System::WideString& name, System::WideString& path);
    // The oldest cache entry for exactly this name (case matters).
    bool FindEditorInfo(const System::WideString& name, TEditorInfo*& info);

    // Counted here, not by the base: the object's own count.
    LONG FRefCount;
    System::DelphiInterface<IKestruneForm> FKestruneForm;
    TKestruneControl* FKestruneControl = nullptr;
    System::TList* FEditorInfoList = nullptr;
    System::WideString FIDERootDirPath;
    System::TStringList* FBrowsingPaths32 = nullptr;
    System::TStringList* FBrowsingPaths64 = nullptr;

    friend struct TKestruneExtensionProbe; // the unit tests read the settings
};

// The single instance: nil until the unit's initialisation and again after
// its finalisation. Exported from the package.
extern __declspec(dllexport) IKestruneExtension* KestruneExtensionInstance __asm__("@Kestruneextension@KestruneExtensionInstance");

void KestruneExtension_Initialization();
void KestruneExtension_Finalization();
