/*
 * Shows the Win32 open-file dialog for TOpenDialog, unless a hook has been set, in which case the
 * hook's answer is returned instead. Every Execute call is journaled with the current FileName
 * before either path. On success the chosen path replaces FileName; on cancel, FileName stays as
 * it was.
 */
#include "RadStudio/Dialogs.hpp"
#include "RadStudio/Controls.hpp"

#include <commdlg.h>
#include <vector>

namespace System {

static TOpenDialogHook& hook()
{
    // One hook is shared by every TOpenDialog instance. It is replaced through SetExecuteHook.
    static TOpenDialogHook h;
    return h;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner), FOptions(ofHideReadOnly | ofEnableSizing) {}
TOpenDialog::~TOpenDialog() = default;

void TOpenDialog::SetExecuteHook(TOpenDialogHook h)
{
    hook() = std::move(h);
}

bool TOpenDialog::Execute()
{
    RadStandIn::Record(L"TOpenDialog.Execute " + FFileName);
    if (hook())
        return hook()(*this);
    // The buffer is zero-filled, and the current FileName is copied in as the initial selection.
    // The copy is cut at 32767 characters, so a terminating NUL always remains.
    std::vector<wchar_t> buf(32768, L'\0');
    FFileName.copy(buf.data(), buf.size() - 1);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    // When the owner is a windowed control, its Handle() is fetched. This can create that window,
    // or raise EInvalidOperation if the owner has no parent.
    if (auto* w = dynamic_cast<TWinControl*>(Owner()))
        ofn.hwndOwner = w->Handle();
    ofn.lpstrFile = buf.data();
    ofn.nMaxFile = static_cast<DWORD>(buf.size());
    // Empty strings are passed as null, so the dialog uses its own defaults.
    ofn.lpstrTitle = FTitle.empty() ? nullptr : FTitle.c_str();
    ofn.lpstrInitialDir = FInitialDir.empty() ? nullptr : FInitialDir.c_str();
    ofn.lpstrDefExt = FDefaultExt.empty() ? nullptr : FDefaultExt.c_str();
    ofn.Flags = OFN_EXPLORER | ((FOptions & ofFileMustExist) ? OFN_FILEMUSTEXIST : 0) |
                ((FOptions & ofHideReadOnly) ? OFN_HIDEREADONLY : 0) | ((FOptions & ofEnableSizing) ? OFN_ENABLESIZING : 0);
    if (!GetOpenFileNameW(&ofn))
        return false;
    FFileName = buf.data();
    return true;
}

} // namespace System
