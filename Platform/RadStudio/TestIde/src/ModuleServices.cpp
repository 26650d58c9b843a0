/*
 * Implements the module-service objects. Each constructor sizes its RawObject one past the highest
 * slot it fills, points Context at the C++ object and installs static slot functions. Those
 * functions recover the object through self<T>, journal the call, and answer from the vectors and
 * maps that test set-up methods fill. Children are owned through unique_ptr, so the RawObject
 * addresses handed to the package stay put while the containers grow. Every interface handed out
 * goes through give, which adds the caller's one reference.
 */
#include "RadTestIde/ModuleServices.h"

#include <RadStudio/Classes.hpp>

#include <cstring>

namespace RadTestIde {

// The project file list, {C0D4CBA8-54A3-48EA-BE63-98CE3D9F0F43}.
static const GUID kFileListIid = {0xC0D4CBA8, 0x54A3, 0x48EA, {0xBE, 0x63, 0x98, 0xCE, 0x3D, 0x9F, 0x0F, 0x43}};

template <class T>
static T* self(void* This)
{
    // Valid only for raw objects whose constructor set Context to a T; Editor sets none and has no
    // slots that would call this.
    return static_cast<T*>(RawObject::Of(This)->Context);
}

static std::wstring nameOf(void* This)
{
    return RawObject::Of(This)->Name();
}

// An out interface: one reference for the caller.
static void give(void** out, RawObject* object)
{
    // Out-of-range or missing entries answer nil, and no reference is counted for them.
    if (!object) {
        *out = nullptr;
        return;
    }
    *out = object->Intf();
    // Goes through slot 1, so the object's RefCount reads 2 until the package releases what it was
    // given.
    AddRefOf(*out);
}

// --- edit view ---------------------------------------------------------------

EditView::EditView(std::wstring name) : FObject(std::move(name), 17)
{
    FObject.Context = this;
    FObject.Set(4, &SetCursorPos);
    FObject.Set(16, &Center);
}

void __stdcall EditView::SetCursorPos(void* This, const unsigned char* pos)
{
    // Read by offsets, not through a declaration of the record.
    short col;
    int line;
    // The column is 16-bit at offset 0 and the line is 32-bit at the unaligned offset 2, hence
    // memcpy. For example, bytes 05 00 0A 00 00 00 journal "SetCursorPos 5 10".
    std::memcpy(&col, pos, 2);
    std::memcpy(&line, pos + 2, 4);
    Call(nameOf(This) + L".SetCursorPos " + std::to_wstring(col) + L" " + std::to_wstring(line));
}

void __stdcall EditView::Center(void* This, int row, int col)
{
    Call(nameOf(This) + L".Center " + std::to_wstring(row) + L" " + std::to_wstring(col));
}

// --- source editor -------------------------------------------------------------

SourceEditor::SourceEditor(std::wstring name) : FObject(std::move(name), 15)
{
    FObject.Context = this;
    FObject.Set(3, &AddNotifier);
    FObject.Set(8, &RemoveNotifier);
    FObject.Set(9, &Show);
    FObject.Set(13, &GetEditViewCount);
    FObject.Set(14, &GetEditView);
}

EditView& SourceEditor::AddView()
{
    // Views are numbered from 0 by their count before the push, so the first view of "SourceEditor
    // a.pas#0" is "View0 SourceEditor a.pas#0".
    FViews.push_back(std::make_unique<EditView>(L"View" + std::to_wstring(FViews.size()) + L" " + Name()));
    return *FViews.back();
}

int SourceEditor::LiveNotifierCount() const
{
    int n = 0;
    // Removed registrations stay as nil entries, so later indices never shift and are never
    // reused.
    for (auto* p : FNotifiers)
        n += p != nullptr;
    return n;
}

IUnknown* SourceEditor::Notifier(int index) const
{
    // An out-of-range index answers nil rather than failing.
    return (index >= 0 && index < RegistrationCount()) ? FNotifiers[index] : nullptr;
}

void SourceEditor::Destroy()
{
    Call(Name() + L" destroyed");
    // The loop is index-based and re-reads the count each time. A notifier that removes itself
    // inside slot 5 only nils its entry. One added meanwhile is reached too.
    for (int i = 0; i < RegistrationCount(); ++i)
        if (IUnknown* n = FNotifiers[i])
            CallSlot<void>(n, 5);
}

int __stdcall SourceEditor::AddNotifier(void* This, IUnknown* notifier)
{
    SourceEditor* s = self<SourceEditor>(This);
    // The editor keeps its own reference while the notifier is registered; RemoveNotifier gives it
    // back.
    AddRefOf(notifier);
    s->FNotifiers.push_back(notifier);
    // The index is the position of the registration, so the third registration ever made answers 2
    // even if earlier ones were removed.
    int index = s->RegistrationCount() - 1;
    Call(s->Name() + L".AddNotifier " + std::to_wstring(index));
    return index;
}

void __stdcall SourceEditor::RemoveNotifier(void* This, int index)
{
    SourceEditor* s = self<SourceEditor>(This);
    Call(s->Name() + L".RemoveNotifier " + std::to_wstring(index));
    // An invalid or already-removed index is journaled but ignored, so removing twice releases
    // only once.
    if (index < 0 || index >= s->RegistrationCount() || !s->FNotifiers[index])
        return;
    IUnknown* n = s->FNotifiers[index];
    // The entry is cleared before Release, so code run by that Release already sees the notifier
    // as removed.
    s->FNotifiers[index] = nullptr;
    ReleaseOf(n);
}

void __stdcall SourceEditor::Show(void* This)
{
    Call(nameOf(This) + L".Show");
}

int __stdcall SourceEditor::GetEditViewCount(void* This)
{
    Call(nameOf(This) + L".GetEditViewCount");
    return static_cast<int>(self<SourceEditor>(This)->FViews.size());
}

void __stdcall SourceEditor::GetEditView(void* This, int index, void** view)
{
    SourceEditor* s = self<SourceEditor>(This);
    Call(s->Name() + L".GetEditView " + std::to_wstring(index));
    // Out-of-range indices answer nil through give.
    bool valid = index >= 0 && index < static_cast<int>(s->FViews.size());
    give(view, valid ? &s->FViews[index]->Object() : nullptr);
}

// --- editor and module -------------------------------------------------------------

Editor::Editor(std::wstring name, const GUID* sourceEditorIid) : FObject(std::move(name), 20)
{
    // Only a source editor answers the given id; every other editor answers just IUnknown, since
    // it fills no slots.
    if (sourceEditorIid) {
        FSource = std::make_unique<SourceEditor>(L"SourceEditor " + FObject.Name());
        FObject.Answer(*sourceEditorIid, &FSource->Object());
    }
}

Module::Module(std::wstring path, const GUID& sourceEditorIid)
    : FObject(L"Module " + path, 23), FPath(std::move(path)), FSourceEditorIid(sourceEditorIid)
{
    FObject.Context = this;
    FObject.Set(8, &GetModuleFileCount);
    FObject.Set(9, &GetModuleFileEditor);
    FObject.Set(22, &Show);
}

SourceEditor& Module::AddSourceEditor()
{
    // Editors are named after the path and their position. The first is "a.pas#0", and its source
    // editor is "SourceEditor a.pas#0".
    FEditors.push_back(std::make_unique<Editor>(FPath + L"#" + std::to_wstring(FEditors.size()), &FSourceEditorIid));
    // Source() is set here because the id was passed to the Editor constructor.
    return *FEditors.back()->Source();
}

Editor& Module::AddOtherEditor()
{
    FEditors.push_back(std::make_unique<Editor>(FPath + L"#" + std::to_wstring(FEditors.size()), nullptr));
    return *FEditors.back();
}

int __stdcall Module::GetModuleFileCount(void* This)
{
    Call(nameOf(This) + L".GetModuleFileCount");
    return static_cast<int>(self<Module>(This)->FEditors.size());
}

void __stdcall Module::GetModuleFileEditor(void* This, int index, void** editor)
{
    Module* m = self<Module>(This);
    Call(m->FObject.Name() + L".GetModuleFileEditor " + std::to_wstring(index));
    bool valid = index >= 0 && index < static_cast<int>(m->FEditors.size());
    // An out-of-range index answers nil.
    give(editor, valid ? &m->FEditors[index]->Object() : nullptr);
}

void __stdcall Module::Show(void* This)
{
    Call(nameOf(This) + L".Show");
}

// --- projects --------------------------------------------------------------------

ModuleInfo::ModuleInfo(std::wstring fileName) : FObject(L"ModuleInfo " + fileName, 6), FFileName(std::move(fileName))
{
    FObject.Context = this;
    FObject.Set(5, &GetFileName);
}

void __stdcall ModuleInfo::GetFileName(void* This, BSTR* fileName)
{
    ModuleInfo* m = self<ModuleInfo>(This);
    // The BSTR is built with the stored length, so the whole name is copied; the caller owns it
    // afterwards.
    Call(m->FObject.Name() + L".GetFileName");
    *fileName = SysAllocStringLen(m->FFileName.data(), static_cast<UINT>(m->FFileName.size()));
}

Project::Project(std::wstring name) : FObject(L"Project " + name, 28)
{
    FObject.Context = this;
    FObject.Set(26, &GetModuleCount);
    FObject.Set(27, &GetModule);
}

void Project::SetFileList(std::vector<std::wstring> files)
{
    FFiles = std::move(files);
    // A later call replaces only the files; the file-list object and its answer on the project are
    // made once.
    if (!FFileListObject) {
        FFileListObject = std::make_unique<RawObject>(L"FileList " + FObject.Name(), 26);
        FFileListObject->Context = this;
        FFileListObject->Set(25, &GetCompleteFileList);
        // QueryInterface of the project for the file-list id now answers this object.
        FObject.Answer(kFileListIid, FFileListObject.get());
    }
}

void Project::AddModuleInfo(const std::wstring& fileName)
{
    FInfos.push_back(std::make_unique<ModuleInfo>(fileName));
}

void Project::AddNilModuleInfo()
{
    // A nil entry keeps its position in the count, so GetModule answers nil at that index.
    FInfos.push_back(nullptr);
}

int __stdcall Project::GetModuleCount(void* This)
{
    Project* p = self<Project>(This);
    Call(p->FObject.Name() + L".GetModuleCount");
    // The call is journaled before the raise, so the journal shows the attempt.
    if (p->RaiseOnModuleCount)
        throw System::Exception(L"the project cannot be read");
    return static_cast<int>(p->FInfos.size());
}

void __stdcall Project::GetModule(void* This, int index, void** info)
{
    Project* p = self<Project>(This);
    Call(p->FObject.Name() + L".GetModule " + std::to_wstring(index));
    // Both out-of-range indices and nil entries answer nil.
    bool valid = index >= 0 && index < static_cast<int>(p->FInfos.size()) && p->FInfos[index];
    give(info, valid ? &p->FInfos[index]->Object() : nullptr);
}

void __stdcall Project::GetCompleteFileList(void* This, void* list)
{
    Project* p = self<Project>(This);
    // This is the file-list interface, so the journal names the file-list object while Context
    // leads to the Project.
    Call(RawObject::Of(This)->Name() + L".GetCompleteFileList");
    auto* strings = static_cast<System::TStrings*>(list);
    // Files are appended to whatever the caller's list already holds.
    for (auto& f : p->FFiles)
        strings->Add(f);
}

ProjectGroup::ProjectGroup() : FObject(L"ProjectGroup", 31)
{
    FObject.Context = this;
    FObject.Set(29, &GetProjectCount);
    FObject.Set(30, &GetProject);
}

Project& ProjectGroup::AddProject(const std::wstring& name)
{
    FProjects.push_back(std::make_unique<Project>(name));
    return *FProjects.back();
}

int __stdcall ProjectGroup::GetProjectCount(void* This)
{
    Call(L"ProjectGroup.GetProjectCount");
    return static_cast<int>(self<ProjectGroup>(This)->FProjects.size());
}

void __stdcall ProjectGroup::GetProject(void* This, int index, void** project)
{
    ProjectGroup* g = self<ProjectGroup>(This);
    Call(L"ProjectGroup.GetProject " + std::to_wstring(index));
    bool valid = index >= 0 && index < static_cast<int>(g->FProjects.size());
    give(project, valid ? &g->FProjects[index]->Object() : nullptr);
}

// --- module service -------------------------------------------------------------

ModuleServices::ModuleServices(const GUID& sourceEditorIid)
    : FObject(L"ModuleServices", 18), FSourceEditorIid(sourceEditorIid)
{
    FObject.Context = this;
    FObject.Set(16, &MainProjectGroup);
    FObject.Set(17, &OpenModule);
}

ProjectGroup& ModuleServices::OpenProjectGroup()
{
    // The group is created on first use; until then slot 16 answers nil.
    if (!FGroup)
        FGroup = std::make_unique<ProjectGroup>();
    return *FGroup;
}

Module& ModuleServices::AddModule(const std::wstring& path)
{
    // operator[] inserts an empty slot for a new path. Adding a path again returns the existing
    // module with its editors.
    auto& slot = FModules[path];
    if (!slot)
        slot = std::make_unique<Module>(path, FSourceEditorIid);
    return *slot;
}

void __stdcall ModuleServices::MainProjectGroup(void* This, void** group)
{
    ModuleServices* s = self<ModuleServices>(This);
    Call(L"ModuleServices.MainProjectGroup");
    give(group, s->FGroup ? &s->FGroup->Object() : nullptr);
}

void __stdcall ModuleServices::OpenModule(void* This, const wchar_t* fileName, void** module)
{
    ModuleServices* s = self<ModuleServices>(This);
    // A null name is journaled and looked up as an empty path.
    std::wstring path = fileName ? fileName : L"";
    Call(L"ModuleServices.OpenModule " + path);
    // The raise comes after journaling, so a failed open still appears in the journal.
    if (s->RaiseOnOpen)
        throw System::Exception(L"the file cannot be opened");
    // The lookup is an exact map match, so "C:\a.pas" does not find a module added as "c:\a.pas".
    auto it = s->FModules.find(path);
    give(module, it != s->FModules.end() ? &it->second->Object() : nullptr);
}

} // namespace RadTestIde
