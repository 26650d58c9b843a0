// Unit KestruneExtension, the editor cache: one entry per notifier
// registration on a source editor that OpenFileAtLine opened, keyed by the
// file name exactly as the control requested it.
#pragma once

#include "KestruneExtension.h"

class TEditorInfo : public System::TInterfacedObject, public ToolsAPI::IOTAEditorNotifier {
public:
    // Stores the five values (counted references on the interfaces) and
    // registers the entry as a notifier of SourceEditor. Count 1 afterwards,
    // plus the IDE's reference for the registration.
    TEditorInfo(TKestruneExtension* KestruneExtension, const System::WideString& FileName,
                ToolsAPI::IOTAModule* Module, ToolsAPI::IOTASourceEditor* SourceEditor,
                ToolsAPI::IOTAEditView* EditView);
    ~TEditorInfo() override;

    const System::WideString& FileName() const { return FFileName; }
    ToolsAPI::IOTAModule* Module() const { return FModule.Get(); }
    ToolsAPI::IOTASourceEditor* SourceEditor() const { return FSourceEditor.Get(); }
    ToolsAPI::IOTAEditView* EditView() const { return FEditView.Get(); }

    // The package is going: the registration is removed and the interfaces
    // released, as when the editor is destroyed, but the extension is not
    // told (it drops its list itself).
    void Detach();

    HRESULT KCALL QueryInterface(REFIID iid, void** out) override;
    ULONG KCALL AddRef() override;
    ULONG KCALL Release() override;

    // IOTANotifier: only the destruction of the editor does anything.
    void KCALL AfterSave() override {}
    void KCALL BeforeSave() override {}
    void KCALL Destroyed() override;
    void KCALL Modified() override {}
    // IOTAEditorNotifier: the entry keeps the view it was created with.
    void KCALL ViewNotification(ToolsAPI::IOTAEditView*, ToolsAPI::TOperation) override {}
    void KCALL ViewActivated(ToolsAPI::IOTAEditView*) override {}

private:
    void ReleaseInterfaces();

    LONG FRefCount;
    System::WideString FFileName;
    TKestruneExtension* FKestruneExtension;
    System::DelphiInterface<ToolsAPI::IOTAModule> FModule;
    System::DelphiInterface<ToolsAPI::IOTASourceEditor> FSourceEditor;
    System::DelphiInterface<ToolsAPI::IOTAEditView> FEditView;
    LONG FNotifierIndex = -1;
};
