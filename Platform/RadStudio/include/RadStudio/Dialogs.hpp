// Stand-in for the vcl's file-open dialog. Tests script it with an execute
// hook; without one it runs the real common dialog.
#pragma once

#include "Classes.hpp"
#include <functional>

namespace System {

enum TOpenOption : unsigned {
    ofReadOnly = 1u << 0, ofOverwritePrompt = 1u << 1, ofHideReadOnly = 1u << 2,
    ofNoChangeDir = 1u << 3, ofShowHelp = 1u << 4, ofNoValidate = 1u << 5,
    ofAllowMultiSelect = 1u << 6, ofExtensionDifferent = 1u << 7, ofPathMustExist = 1u << 8,
    ofFileMustExist = 1u << 9, ofCreatePrompt = 1u << 10, ofShareAware = 1u << 11,
    ofNoReadOnlyReturn = 1u << 12, ofNoTestFileCreate = 1u << 13, ofNoNetworkButton = 1u << 14,
    ofNoLongNames = 1u << 15, ofOldStyleDialog = 1u << 16, ofNoDereferenceLinks = 1u << 17,
    ofEnableIncludeNotify = 1u << 18, ofEnableSizing = 1u << 19, ofDontAddToRecent = 1u << 20,
    ofForceShowHidden = 1u << 21,
};
using TOpenOptions = unsigned;

class TOpenDialog;
using TOpenDialogHook = std::function<bool(TOpenDialog& dialog)>;

class RTL_API TOpenDialog : public TComponent {
public:
    // Options start as the platform's defaults: ofHideReadOnly, ofEnableSizing.
    explicit TOpenDialog(TComponent* AOwner);
    ~TOpenDialog() override;
    TOpenOptions Options() const { return FOptions; }
    void SetOptions(TOpenOptions options) { FOptions = options; }
    const WideString& FileName() const { return FFileName; }
    void SetFileName(const WideString& name) { FFileName = name; }
    const WideString& Title() const { return FTitle; }
    const WideString& Filter() const { return FFilter; }
    const WideString& DefaultExt() const { return FDefaultExt; }
    const WideString& InitialDir() const { return FInitialDir; }
    // Modal; true when the user chose a file (FileName then holds it).
    bool Execute();
    // Test hook: replaces the real dialog for every later Execute. Empty: none.
    static void SetExecuteHook(TOpenDialogHook hook);
private:
    TOpenOptions FOptions;
    WideString FFileName, FTitle, FFilter, FDefaultExt, FInitialDir;
};

} // namespace System
