/*
 * Adds a parent and child tree on top of ownership, and backs windowed controls with Win32 windows
 * that are created only when first needed. SetParent moves a control between parents' FControls
 * lists. Inserting a control, changing a parent's bounds or changing a control's Align re-runs
 * AlignControls, which sizes alClient children to the client area. Handle() creates the parent's
 * window before the control's own. DestroyHandle clears the children's handles before destroying
 * its own window. Forms take their window style from the border style, start hidden and call
 * DoShow each time they become visible.
 */
#include "RadStudio/Controls.hpp"

#include <algorithm>

namespace System {

static const wchar_t kWindowClass[] = L"RadStandInWinControl";

// Looks up the module that contains this function rather than the executable, so the class and its
// windows belong to this module. The unchanged-refcount flag means no FreeLibrary is owed
// afterwards.
static HINSTANCE ownModule()
{
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownModule), &m);
    return m;
}

static void registerWindowClass()
{
    // The class is registered once per process, on the first Handle() call. DefWindowProcW handles
    // every message.
    static bool done = false;
    if (done)
        return;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = ownModule();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);
    done = true;
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl()
{
    if (FParent)
        FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent)
{
    // Setting the same parent again does nothing, so the control keeps its place in the list and
    // no realignment runs.
    if (parent == FParent)
        return;
    if (FParent)
        FParent->RemoveControl(this);
    FParent = parent;
    if (FParent)
        FParent->InsertControl(this);
}

void TControl::SetAlign(TAlign align)
{
    // The parent realigns even when the value did not change.
    FAlign = align;
    if (FParent)
        FParent->AlignControls();
}

void TControl::SetVisible(bool visible)
{
    // VisibleChanged runs only on a real change, so subclasses see transitions, not repeated
    // calls.
    if (visible == FVisible)
        return;
    FVisible = visible;
    VisibleChanged();
}

void TControl::VisibleChanged() {}

void TControl::Show()
{
    // The call is journaled even when the control is already visible, in which case SetVisible
    // then does nothing.
    RadStandIn::Record(L"TControl.Show " + Name());
    SetVisible(true);
}

void TControl::Hide()
{
    SetVisible(false);
}

void TControl::BringToFront()
{
    RadStandIn::Record(L"TControl.BringToFront " + Name());
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    // With no window yet, the values are only stored, and CreateWindowExW uses them later. With a
    // window, BoundsChanged moves it.
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    BoundsChanged();
}

void TControl::SetCaption(const WideString& caption)
{
    FCaption = caption;
    CaptionChanged();
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl()
{
    // Handles go first, because DestroyHandle also clears the windowed children's handles.
    DestroyHandle();
    // Children that outlive this control (owned elsewhere) lose their parent.
    while (!FControls.empty())
        FControls.back()->SetParent(nullptr);
}

TControl* TWinControl::Controls(int index) const
{
    if (index < 0 || index >= ControlCount())
        throw EListError(L"List index out of bounds");
    return FControls[index];
}

void TWinControl::InsertControl(TControl* control)
{
    FControls.push_back(control);
    // Win32 reparenting happens only when both windows already exist. Otherwise the child's later
    // Handle() call passes this window as its parent.
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        if (w->HandleAllocated() && HandleAllocated())
            ::SetParent(w->FHandle, FHandle);
    }
    // A newly inserted control is aligned at once, so an alClient child immediately fills the
    // client area.
    AlignControls();
}

void TWinControl::RemoveControl(TControl* control)
{
    auto it = std::find(FControls.begin(), FControls.end(), control);
    if (it != FControls.end())
        FControls.erase(it);
}

void TWinControl::AlignControls()
{
    // Only alClient is handled; every other alignment keeps the bounds it was given. Each alClient
    // child gets the whole client area, so two of them overlap.
    for (TControl* c : FControls)
        if (c->Align() == alClient)
            c->SetBounds(0, 0, ClientWidth(), ClientHeight());
}

void TWinControl::SetBounds(int left, int top, int width, int height)
{
    // This control's own bounds are stored and applied first; then its children are realigned.
    TControl::SetBounds(left, top, width, height);
    AlignControls();
}

DWORD TWinControl::WindowStyle() const
{
    // Default style for windowed controls: a child window that clips its siblings and children.
    // Forms override it.
    return WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}

HWND TWinControl::Handle()
{
    if (FHandle)
        return FHandle;
    // Creation works upward, because asking the parent for its Handle() creates the parent's
    // window first. A control without a parent may create a window only if its style lacks
    // WS_CHILD; otherwise EInvalidOperation is raised.
    HWND parent = nullptr;
    if (Parent())
        parent = Parent()->Handle();
    else if (WindowStyle() & WS_CHILD)
        throw EInvalidOperation(L"Control '" + Name() + L"' has no parent window");
    registerWindowClass();
    // WS_VISIBLE follows FVisible, so a hidden control's window is created hidden.
    DWORD style = WindowStyle() | (FVisible ? WS_VISIBLE : 0);
    HWND h = CreateWindowExW(WindowExStyle(), kWindowClass, Caption().c_str(), style, Left(), Top(), Width(),
                             Height(), parent, nullptr, ownModule(), nullptr);
    if (!h)
        throw EOSError(L"Error creating window (" + std::to_wstring(GetLastError()) + L")");
    // FHandle is set only on success, so a failed creation is tried again on the next Handle()
    // call.
    FHandle = h;
    RadStandIn::Record(L"TWinControl.CreateWindow " + Name());
    return FHandle;
}

void TWinControl::DestroyHandle()
{
    // Windows destroys the child windows with this one: forget their handles
    // first, so no control keeps (and later destroys) a handle that Windows
    // may have given to another window meanwhile.
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->DestroyHandle();
    // A second call does nothing, because the handle is cleared after the first.
    if (FHandle) {
        DestroyWindow(FHandle);
        FHandle = nullptr;
    }
}

void TWinControl::VisibleChanged()
{
    // Without a window this does nothing; a window created later takes WS_VISIBLE from FVisible.
    if (FHandle)
        ShowWindow(FHandle, Visible() ? SW_SHOW : SW_HIDE);
}

void TWinControl::CaptionChanged()
{
    if (FHandle)
        SetWindowTextW(FHandle, Caption().c_str());
}

void TWinControl::BoundsChanged()
{
    if (FHandle)
        MoveWindow(FHandle, Left(), Top(), Width(), Height(), TRUE);
}

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner), FIcon(new TIcon)
{
    // Forms start hidden, so their window gets no WS_VISIBLE until Show or SetVisible(true).
    FVisible = false;
}

TCustomForm::~TCustomForm()
{
    // The window goes before the icon it shows.
    DestroyHandle();
    delete FIcon;
}

void TCustomForm::SetIcon(const TIcon* icon)
{
    // The form takes its own copy through TIcon::Assign, and the caller keeps its icon.
    FIcon->Assign(icon);
}

void TCustomForm::Show()
{
    RadStandIn::Record(L"TCustomForm.Show " + Name());
    // DoShow follows only when the form goes from hidden to visible, through VisibleChanged.
    // BringToFront is journaled on every Show.
    SetVisible(true);
    BringToFront();
}

void TCustomForm::DoShow()
{
    RadStandIn::Record(L"TCustomForm.DoShow " + Name());
}

void TCustomForm::VisibleChanged()
{
    TWinControl::VisibleChanged();
    // DoShow runs after ShowWindow, and it runs again each time the form turns visible.
    if (Visible())
        DoShow();
}

DWORD TCustomForm::WindowStyle() const
{
    // bsNone gives a captionless popup. The three fixed kinds get a caption and system menu but no
    // sizing frame. Any other border style gets a full overlapped window.
    switch (FBorderStyle) {
    case bsNone: return WS_POPUP;
    case bsToolWindow: case bsSingle: case bsDialog: return WS_CAPTION | WS_SYSMENU;
    default: return WS_OVERLAPPEDWINDOW;
    }
}

DWORD TCustomForm::WindowExStyle() const
{
    // Both tool-window border styles get the tool-window extended style; all others get none.
    return (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) ? WS_EX_TOOLWINDOW : 0;
}

TForm::TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
TForm::~TForm() = default;

} // namespace System
