// Stand-in for the vcl's controls: TControl, TWinControl with a real window
// created on demand, and the forms.
#pragma once

#include "Classes.hpp"
#include "Graphics.hpp"
#include <vector>

namespace System {

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

class TWinControl;

class RTL_API TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;
    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* parent);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    bool Visible() const { return FVisible; }
    void SetVisible(bool visible);
    // The control-level show: Visible := true. Not virtual; a form's own Show
    // (which also brings it to the front) hides this one by name.
    void Show();
    void Hide();
    void BringToFront();
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetWidth(int w) { SetBounds(FLeft, FTop, w, FHeight); }
    void SetHeight(int h) { SetBounds(FLeft, FTop, FWidth, h); }
    virtual void SetBounds(int left, int top, int width, int height);
    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& caption);
protected:
    // Runs after Visible changed.
    virtual void VisibleChanged();
    virtual void CaptionChanged() {}
    virtual void BoundsChanged() {}
    bool FVisible = true;
private:
    TWinControl* FParent = nullptr;
    TAlign FAlign = alNone;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    WideString FCaption;
};

class RTL_API TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    // Destroys the window, after the child controls were unparented.
    ~TWinControl() override;
    // The window, created on first use (its parent's window first). Raises
    // EOSError when Windows refuses it.
    HWND Handle();
    bool HandleAllocated() const { return FHandle != nullptr; }
    void HandleNeeded() { Handle(); }
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int index) const;
    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }
    void SetBounds(int left, int top, int width, int height) override;
    // Parent bookkeeping, used by TControl::SetParent.
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void AlignControls();
protected:
    virtual DWORD WindowStyle() const;
    virtual DWORD WindowExStyle() const { return 0; }
    void VisibleChanged() override;
    void CaptionChanged() override;
    void BoundsChanged() override;
    void DestroyHandle();
private:
    HWND FHandle = nullptr;
    std::vector<TControl*> FControls;
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

class RTL_API TCustomForm : public TWinControl {
public:
    // Forms start hidden.
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle style) { FBorderStyle = style; }
    TIcon* Icon() const { return FIcon; }
    // Copies the icon.
    void SetIcon(const TIcon* icon);
    // The form's show: visible and brought to the front.
    void Show();
protected:
    // Runs each time the form becomes visible, whichever show made it so.
    virtual void DoShow();
    void VisibleChanged() override;
    DWORD WindowStyle() const override;
    DWORD WindowExStyle() const override;
private:
    TFormBorderStyle FBorderStyle = bsSizeable;
    TIcon* FIcon;
};

class RTL_API TForm : public TCustomForm {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
};

} // namespace System
