// Unit KestruneExtension, continued: finding the source file the control asks
// for (the projects of the IDE's project group, the library browsing
// directories), opening it at a line, and the editor cache.
#include "KestruneEditorInfo.h"
#include "KestruneIdeServices.h"

#include <RadStudio/Dialogs.hpp>
#include <RadStudio/SysUtils.hpp>

#include <shlwapi.h>

#include <memory>

using System::DelphiInterface;
using System::TStringList;
using System::WideString;
using namespace ToolsAPI;

// --- paths ----------------------------------------------------------------

TWideStringArray SplitPath(const WideString& path)
{
    TWideStringArray parts;
    WideString part;
    // The loop runs one step past the last character so that the final piece is flushed; empty
    // pieces are dropped, so "a\\b//c\\" gives {"a", "b", "c"} and a path of only separators gives
    // no parts.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == L'\\' || path[i] == L'/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    return parts;
}

bool PathEndsWith(const WideString& path, const WideString& tail)
{
    const TWideStringArray P = SplitPath(path);
    const TWideStringArray T = SplitPath(tail);
    if (T.size() > P.size())
        return false;
    // T is no longer than P here, so an empty P means both are empty and the answer is a match.
    if (P.empty())
        return true;
    const size_t offset = P.size() - T.size();
    for (size_t k = 0; k < T.size(); ++k)
        if (System::LowerCase(P[offset + k]) != System::LowerCase(T[k]))
            return false;
    return true;
}

bool FindFileInDirs(TStringList* dirs, const WideString& name, WideString& path)
{
    // A nil list is what the settings hold when the registry had no such key or value.
    if (!dirs)
        return false;
    bool found = false;
    // Every entry is probed; a later hit replaces an earlier one.
    for (int i = 0; i < dirs->Count(); ++i) {
        const WideString candidate = dirs->Strings(i) + L"\\" + name;
        if (System::FileExists(candidate)) {
            path = candidate;
            found = true;
        }
    }
    return found;
}

// --- the project group -----------------------------------------------------

static DelphiInterface<IOTAModuleServices> moduleServices()
{
    // A counted reference; raises EAccessViolation when the IDE has no services.
    return IdeService<IOTAModuleServices>(IID_IOTAModuleServices);
}

// Takes ownership of b and frees it; a null BSTR has length 0 and gives an empty string.
static WideString takeBstr(BSTR b)
{
    WideString s(b ? b : L"", SysStringLen(b));
    SysFreeString(b);
    return s;
}

static WideString moduleFileName(IOTAModuleInfo* info)
{
    BSTR b = nullptr;
    // The result of GetFileName is not checked; b left null yields an empty name, which only a
    // tail without parts matches.
    info->GetFileName(&b);
    return takeBstr(b);
}

// Projects are asked in group order and the first that answers wins; no main project group means
// no match.
bool TKestruneExtension::FindFileInProjects(const WideString& name, WideString& path)
{
    DelphiInterface<IOTAModuleServices> services = moduleServices();
    DelphiInterface<IOTAProjectGroup> group;
    services->MainProjectGroup(group.Out());
    if (!group)
        return false;
    const int count = group->GetProjectCount();
    for (int i = 0; i < count; ++i) {
        DelphiInterface<IOTAProject> project;
        // A nil project reaches FindFileInProject, which raises, and the exception leaves this
        // search.
        group->GetProject(i, project.Out());
        if (FindFileInProject(project.Get(), name, path))
            return true;
    }
    return false;
}

bool TKestruneExtension::FindFileInProject(IOTAProject* project, const WideString& name, WideString& path)
{
    if (!project)
        throw System::EAccessViolation(L"No project");
    DelphiInterface<IOTAProjectFileList> fileList;
    // The complete file list is tried first; the module loop below runs only when the project has
    // no such list or the list has no match.
    if (System::Supports(project, IID_IOTAProjectFileList, fileList) &&
        FindFileInProjectFileList(fileList.Get(), name, path))
        return true;
    const int count = project->GetModuleCount();
    for (int j = 0; j < count; ++j) {
        DelphiInterface<IOTAModuleInfo> info;
        project->GetModule(j, info.Out());
        if (!info)
            continue;
        if (PathEndsWith(moduleFileName(info.Get()), name)) {
            path = moduleFileName(info.Get());
            return true;
        }
    }
    return false;
}

bool TKestruneExtension::FindFileInProjectFileList(IOTAProjectFileList* fileList, const WideString& name,
                                                   WideString& path)
{
    std::unique_ptr<TStringList> list(new TStringList);
    fileList->GetCompleteFileList(list.get());
    for (int i = 0; i < list->Count(); ++i) {
        const WideString entry = list->Strings(i);
        if (System::CompareText(System::ExtractFileName(entry), name) == 0) {
            path = entry;
            return true;
        }
    }
    return false;
}

bool TKestruneExtension::FindFileInBrowsingPaths(const WideString& name, WideString& path)
{
    // The 32-bit directories are searched first; the 64-bit ones only when none of those has the
    // file.
    if (FindFileInDirs(FBrowsingPaths32, name, path))
        return true;
    return FindFileInDirs(FBrowsingPaths64, name, path);
}

// --- the editor cache -------------------------------------------------------

bool TKestruneExtension::FindEditorInfo(const WideString& name, TEditorInfo*& info)
{
    // Entries are scanned in insertion order, so the first exact match is the oldest entry for
    // that name.
    const int count = FEditorInfoList->Count();
    for (int i = 0; i < count; ++i) {
        auto* entry = static_cast<TEditorInfo*>(FEditorInfoList->Items(i));
        if (entry->FileName() == name) {
            info = entry;
            return true;
        }
    }
    return false;
}

void TKestruneExtension::OnEditorRemoved(TEditorInfo* EditorInfo)
{
    // An entry not in the list leaves the list unchanged.
    FEditorInfoList->Remove(EditorInfo);
}

void TKestruneExtension::DetachEditorInfos()
{
    while (FEditorInfoList->Count() > 0) {
        auto* entry = static_cast<TEditorInfo*>(FEditorInfoList->Items(0));
        // The entry leaves the list before Detach runs, so an entry whose Detach raises cannot be
        // met again and the loop always ends.
        FEditorInfoList->Delete(0);
        // One editor that fails to let go must not keep the others registered.
        try {
            entry->Detach();
        } catch (...) {
        }
    }
}

TEditorInfo::TEditorInfo(TKestruneExtension* KestruneExtension, const WideString& FileName, IOTAModule* Module,
                         IOTASourceEditor* SourceEditor, IOTAEditView* EditView)
    : FRefCount(1), FFileName(FileName), FKestruneExtension(KestruneExtension), FModule(Module),
      FSourceEditor(SourceEditor), FEditView(EditView)
{
    // The index is kept for RemoveNotifier; a raising AddNotifier makes the constructor raise,
    // with no entry added to the cache.
    FNotifierIndex = FSourceEditor->AddNotifier(this);
}

// Runs only when the count reaches 0, which the creation reference prevents.
// A constructor that raises does not run it: its members release what they
// hold by themselves.
TEditorInfo::~TEditorInfo() = default;

HRESULT KCALL TEditorInfo::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // All three ids answer the same pointer, the editor notifier.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IOTANotifier) ||
        IsEqualGUID(iid, IID_IOTAEditorNotifier)) {
        *out = static_cast<IOTAEditorNotifier*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG KCALL TEditorInfo::AddRef()
{
    return static_cast<ULONG>(++FRefCount);
}

ULONG KCALL TEditorInfo::Release()
{
    LONG count = --FRefCount;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// A nil FSourceEditor afterwards is how Destroyed and Detach know the entry is already detached.
void TEditorInfo::ReleaseInterfaces()
{
    FModule.Reset();
    FEditView.Reset();
    FSourceEditor.Reset();
}

void KCALL TEditorInfo::Destroyed()
{
    // Already detached: nothing is registered any more.
    if (!FSourceEditor)
        return;
    // Registration is removed first, then the cache forgets the entry, then the IDE references go.
    FSourceEditor->RemoveNotifier(FNotifierIndex);
    FKestruneExtension->OnEditorRemoved(this);
    ReleaseInterfaces();
}

void TEditorInfo::Detach()
{
    if (!FSourceEditor)
        return;
    // The local reference keeps the editor alive for the call even when FSourceEditor is reset
    // meanwhile.
    DelphiInterface<IOTASourceEditor> editor = FSourceEditor;
    try {
        editor->RemoveNotifier(FNotifierIndex);
    } catch (...) {
        // A failed removal still drops the references, so the entry counts as detached before the
        // exception passes on.
        ReleaseInterfaces();
        throw;
    }
    ReleaseInterfaces();
}

// --- opening a file at a line ----------------------------------------------

HRESULT KCALL TKestruneExtension::OpenFileAtLine(BSTR fileName, LONG line)
{
    try {
        // A line of -1 ends the request without opening anything.
        if (line == -1)
            return S_OK;
        const WideString name(fileName ? fileName : L"", SysStringLen(fileName));
        WideString resolved;
        DelphiInterface<IOTAModule> module;
        DelphiInterface<IOTASourceEditor> sourceEditor;
        DelphiInterface<IOTAEditView> view;
        bool newEntry = false;

        // An absolute name is used as given; a relative one goes through projects, the editor
        // cache, the browsing directories and finally an open dialog, in that order.
        if (!PathIsRelativeW(name.c_str())) {
            resolved = name;
        } else {
            TEditorInfo* cached = nullptr;
            if (FindFileInProjects(name, resolved)) {
            } else if (FindEditorInfo(name, cached)) {
                // A cache hit reuses the editor objects, so no module is opened and no new entry
                // is made.
                module = cached->Module();
                sourceEditor = cached->SourceEditor();
                view = cached->EditView();
            } else if (FindFileInBrowsingPaths(name, resolved)) {
            } else {
                std::unique_ptr<System::TOpenDialog> dialog(new System::TOpenDialog(RequireForm()->GetWinControl()));
                dialog->SetOptions(System::ofFileMustExist);
                dialog->SetFileName(name);
                // A cancelled dialog ends the request quietly.
                if (!dialog->Execute())
                    return S_OK;
                resolved = dialog->FileName();
            }
        }

        if (!module) {
            // A file the IDE cannot open ends the request quietly.
            try {
                DelphiInterface<IOTAModuleServices> services = moduleServices();
                services->OpenModule(resolved.c_str(), module.Out());
            } catch (...) {
                module.Reset();
            }
        }

        if (module) {
            module->Show();
            // For a module just opened, the first editor that is a source editor is taken; when it
            // has no view, no view is set and no cache entry is made.
            if (!view) {
                const int count = module->GetModuleFileCount();
                for (int i = 0; i < count; ++i) {
                    DelphiInterface<IOTAEditor> editor;
                    module->GetModuleFileEditor(i, editor.Out());
                    if (!System::Supports(editor.Get(), KestruneBuild::SourceEditorIID, sourceEditor))
                        continue;
                    if (sourceEditor->GetEditViewCount() > 0) {
                        sourceEditor->GetEditView(0, view.Out());
                        newEntry = true;
                    }
                    // Only the first source editor is considered, whether or not it has a view.
                    break;
                }
            }
        }

        if (sourceEditor)
            sourceEditor->Show();

        if (view) {
            // The line is centred, then the cursor set to column 1 of it.
            view->Center(line, 1);
            TOTAEditPos pos;
            pos.Col = 1;
            pos.Line = line;
            view->SetCursorPos(&pos);
        }

        if (newEntry) {
            // The entry is keyed by the name as the control sent it, not the resolved path, so a
            // later request for the same relative name finds it exactly.
            auto* entry = new TEditorInfo(this, name, module.Get(), sourceEditor.Get(), view.Get());
            FEditorInfoList->Add(entry);
        }
        return S_OK;
    } catch (...) {
        return SafeCallException(nullptr, nullptr);
    }
}
