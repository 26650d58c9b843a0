// The test IDE's module service and what hangs off it: the project group, its
// projects with file lists and module-info entries, and the modules the
// service opens, with their editors, source editors and edit views. Every
// object is a RawObject filled at the positions the IDE defines (traps
// elsewhere); every call is written to the journal as
// "<object name>.<Method>[ <arguments>]".
//
// Answers carry one reference each, as the IDE's do; RefCount() of an object
// is back at 1 once the package holds nothing of it.
#pragma once

#include "RadTestIde/RawObject.h"

#include <map>
#include <memory>

namespace RadTestIde {

// Edit view: 4 sets the cursor (a packed 6-byte position: 16-bit column at
// offset 0, 32-bit line at offset 2), 16 centres a row.
class EditView {
public:
    explicit EditView(std::wstring name);
    RawObject& Object() { return FObject; }
    const std::wstring& Name() const { return FObject.Name(); }
private:
    static void __stdcall SetCursorPos(void* This, const unsigned char* pos);
    static void __stdcall Center(void* This, int row, int col);
    RawObject FObject;
};

// Source editor: 3 registers an editor notifier (index answered), 8 removes
// a registration by index, 9 shows the editor, 13 counts views, 14 gives one.
class SourceEditor {
public:
    explicit SourceEditor(std::wstring name);
    RawObject& Object() { return FObject; }
    const std::wstring& Name() const { return FObject.Name(); }
    EditView& AddView();
    // The IDE destroys the editor: slot 5 of every notifier still
    // registered, oldest first (they may remove themselves meanwhile).
    void Destroy();
    // Registrations made (removed ones included) and still live.
    int RegistrationCount() const { return static_cast<int>(FNotifiers.size()); }
    int LiveNotifierCount() const;
    IUnknown* Notifier(int index) const;
private:
    static int __stdcall AddNotifier(void* This, IUnknown* notifier);
    static void __stdcall RemoveNotifier(void* This, int index);
    static void __stdcall Show(void* This);
    static int __stdcall GetEditViewCount(void* This);
    static void __stdcall GetEditView(void* This, int index, void** view);
    RawObject FObject;
    std::vector<std::unique_ptr<EditView>> FViews;
    std::vector<IUnknown*> FNotifiers;
};

// An editor of a module (slot 9 of a module). It answers the source-editor id
// only when it is one; nothing else of it is called.
class Editor {
public:
    Editor(std::wstring name, const GUID* sourceEditorIid);
    RawObject& Object() { return FObject; }
    // Nil for an editor that is no source editor.
    SourceEditor* Source() { return FSource.get(); }
private:
    RawObject FObject;
    std::unique_ptr<SourceEditor> FSource;
};

// Module: 8 counts editors, 9 gives one, 22 shows the module.
class Module {
public:
    Module(std::wstring path, const GUID& sourceEditorIid);
    RawObject& Object() { return FObject; }
    const std::wstring& Path() const { return FPath; }
    // An editor that answers the source-editor id, or one that does not.
    SourceEditor& AddSourceEditor();
    Editor& AddOtherEditor();
private:
    static int __stdcall GetModuleFileCount(void* This);
    static void __stdcall GetModuleFileEditor(void* This, int index, void** editor);
    static void __stdcall Show(void* This);
    RawObject FObject;
    std::wstring FPath;
    GUID FSourceEditorIid;
    std::vector<std::unique_ptr<Editor>> FEditors;
};

// Module-info entry: 5 gives the module's file name (a BSTR).
class ModuleInfo {
public:
    explicit ModuleInfo(std::wstring fileName);
    RawObject& Object() { return FObject; }
private:
    static void __stdcall GetFileName(void* This, BSTR* fileName);
    RawObject FObject;
    std::wstring FFileName;
};

// Project: 26 counts module-info entries, 27 gives one (or nil). With a file
// list it answers the file-list id with an object whose slot 25 fills the
// caller's string list.
class Project {
public:
    explicit Project(std::wstring name);
    RawObject& Object() { return FObject; }
    void SetFileList(std::vector<std::wstring> files);
    void AddModuleInfo(const std::wstring& fileName);
    void AddNilModuleInfo();
    // Slot 26 raises (as an IDE call that fails).
    bool RaiseOnModuleCount = false;
private:
    static int __stdcall GetModuleCount(void* This);
    static void __stdcall GetModule(void* This, int index, void** info);
    static void __stdcall GetCompleteFileList(void* This, void* list);
    RawObject FObject;
    std::unique_ptr<RawObject> FFileListObject;
    std::vector<std::wstring> FFiles;
    std::vector<std::unique_ptr<ModuleInfo>> FInfos;   // nil entries kept as nil
};

// Project group: 29 counts projects, 30 gives one.
class ProjectGroup {
public:
    ProjectGroup();
    RawObject& Object() { return FObject; }
    Project& AddProject(const std::wstring& name);
private:
    static int __stdcall GetProjectCount(void* This);
    static void __stdcall GetProject(void* This, int index, void** project);
    RawObject FObject;
    std::vector<std::unique_ptr<Project>> FProjects;
};

// Module service {55A5E848-27FB-4880-8E7C-7F05A9802482}: 16 gives the project
// group (nil when none is open), 17 opens a module by path: the module added
// under exactly that path, else nil (or an exception, when told to raise).
class ModuleServices {
public:
    // sourceEditorIid: the only source-editor id the editors answer (the
    // build under test's).
    explicit ModuleServices(const GUID& sourceEditorIid);
    RawObject& Object() { return FObject; }
    ProjectGroup& OpenProjectGroup();
    Module& AddModule(const std::wstring& path);
    bool RaiseOnOpen = false;
private:
    static void __stdcall MainProjectGroup(void* This, void** group);
    static void __stdcall OpenModule(void* This, const wchar_t* fileName, void** module);
    RawObject FObject;
    GUID FSourceEditorIid;
    std::unique_ptr<ProjectGroup> FGroup;
    std::map<std::wstring, std::unique_ptr<Module>> FModules;
};

} // namespace RadTestIde
