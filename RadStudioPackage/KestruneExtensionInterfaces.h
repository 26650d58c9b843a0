// Unit KestruneExtensionInterfaces: the two interfaces through which the
// package's own units meet. They carry platform object references, have no
// interface id and are never handed to the control or the IDE.
#pragma once

#include <RadStudio/Controls.hpp>

class TKestruneControl;

// Implemented by the tool window. Its references do not count.
class IKestruneForm : public IUnknown {
public:
    virtual System::TWinControl* KCALL GetWinControl() = 0;                    // 3
    virtual void KCALL OnPropertyChanged(const System::WideString& name) = 0;  // 4
};

// Implemented by the extension object; reached through KestruneExtensionInstance.
class IKestruneExtension : public IUnknown {
public:
    virtual void KCALL Init(IKestruneForm* KestruneForm) = 0;   // 3
    virtual TKestruneControl* KCALL GetKestruneControl() = 0;   // 4: not counted; nil before Init
    // The tool window is going (its destructor calls this before its
    // controls go): the extension forgets the control when it is that
    // window's, and the window when it is the one it holds; it then falls
    // back to the window that owns the control it still has, if any. Nothing
    // reaches the going window or its control afterwards.
    virtual void KCALL FormDestroying(IKestruneForm* KestruneForm) = 0; // 5
};
