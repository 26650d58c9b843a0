// Unit KestruneForm: the dockable tool window that shows the control, and the
// click handlers of the package's menu items.
#pragma once

#include "KestruneExtensionInterfaces.h"

#include <RadStudio/DockForm.hpp>

class TKestruneForm : public System::TDockableForm, public IKestruneForm {
public:
    // The class as the IDE desktop knows it.
    static const System::TFormClassInfo FormClass;

    // Creates the control on the form (through the extension object's Init)
    // before it returns; raises, with nothing of the form left, when the
    // control cannot be created.
    explicit TKestruneForm(System::TComponent* AOwner);
    ~TKestruneForm() override;

    // IKestruneForm; the component's references, which do not count.
    RAD_COMPONENT_IUNKNOWN
    System::TWinControl* KCALL GetWinControl() override;
    void KCALL OnPropertyChanged(const System::WideString& name) override;

    // Menu click handlers; none reads Sender.
    void OnKestruneWindowMenuItemClick(System::TObject* Sender);
    void OnKestruneOptionsMenuItemClick(System::TObject* Sender);
    void OnKestruneEnabledMenuItemClick(System::TObject* Sender);
    void OnKestruneHomeMenuItemClick(System::TObject* Sender);

protected:
    void DoShow() override;
};
