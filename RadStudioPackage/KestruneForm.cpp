#include "KestruneForm.h"

#include "KestruneExtension.h"
#include "KestrunePackageMain.h"

using System::DelphiInterface;

namespace {

System::TCustomForm* CreateKestruneForm(System::TComponent* AOwner)
{
    return new TKestruneForm(AOwner);
}

// The control's interface, reached anew for every use. Without a control
// (the window never got one, or it is going) there is nothing to call: that
// is a failure, as touching a missing object is in the platform.
DelphiInterface<IKestruneAxControl> KestruneControlInterface()
{
    TKestruneControl* control = KestruneExtensionInstance ? KestruneExtensionInstance->GetKestruneControl() : nullptr;
    if (!control)
        throw System::EAccessViolation(L"The Kestrune control does not exist");
    return control->ControlInterface();
}

VARIANT_BOOL ReadEnabled()
{
    VARIANT_BOOL enabled = VARIANT_FALSE;
    KestruneControlInterface()->get_Enabled(&enabled);
    return enabled;
}

// A menu item without a click gets this window's handler. The IDE may free
// the window the menu was built for, and its desktop make a new one through
// the registered class: the menu then works again. Answers whether it bound.
template <void (TKestruneForm::*Handler)(System::TObject*)>
bool BindIfUnbound(System::TMenuItem* item, TKestruneForm* form)
{
    if (!item || item->OnClick())
        return false;
    item->SetOnClick(System::MakeNotifyEvent<TKestruneForm, Handler>(form));
    return true;
}

} // namespace

const System::TFormClassInfo TKestruneForm::FormClass = {L"TKestruneForm", &CreateKestruneForm};

TKestruneForm::TKestruneForm(System::TComponent* AOwner) : System::TDockableForm(AOwner, FormClass)
{
    SetCaption(L"Kestrune");
    SetWidth(800);
    SetHeight(600);
    SetBorderStyle(System::bsSizeToolWin);

    {
        System::TIcon icon;
        icon.SetHandle(LoadIconW(Kestrunepackagemain::OwnModule(), L"KESTRUNE_ICON"));
        SetIcon(&icon);
    }

    try {
        KestruneExtensionInstance->Init(static_cast<IKestruneForm*>(this));
    } catch (...) {
        // The platform destroys the half-built form; the extension object
        // must not keep it (or its control) past that.
        if (KestruneExtensionInstance)
            KestruneExtensionInstance->FormDestroying(static_cast<IKestruneForm*>(this));
        throw;
    }

    SetDeskSection(Name());
    SetAutoSave(true);
    SetSaveStateNecessary(true);

    // Nil while Register makes the first window: CreateMenu binds them then.
    BindIfUnbound<&TKestruneForm::OnKestruneWindowMenuItemClick>(Kestrunepackagemain::FKestruneWindowMenuItem, this);
    BindIfUnbound<&TKestruneForm::OnKestruneOptionsMenuItemClick>(Kestrunepackagemain::FKestruneOptionsMenuItem, this);
    // The mark still shows the control of the window that went; Init has
    // made this window's control, so the read reaches it.
    if (BindIfUnbound<&TKestruneForm::OnKestruneEnabledMenuItemClick>(Kestrunepackagemain::FKestruneEnabledMenuItem,
                                                                      this))
        Kestrunepackagemain::FKestruneEnabledMenuItem->SetChecked(ReadEnabled() != VARIANT_FALSE);
    BindIfUnbound<&TKestruneForm::OnKestruneHomeMenuItemClick>(Kestrunepackagemain::FKestruneHomeMenuItem, this);
}

// A menu item whose click is bound to form: the click does nothing from now on.
static void Unbind(System::TMenuItem* item, TKestruneForm* form)
{
    if (item && item->OnClick().Data == form)
        item->SetOnClick(System::TNotifyEvent());
}

TKestruneForm::~TKestruneForm()
{
    SetSaveStateNecessary(true);
    // The IDE may free the window while the package stays loaded: nothing of
    // the package may reach it afterwards.
    if (KestruneFormInstance == this)
        KestruneFormInstance = nullptr;
    Unbind(Kestrunepackagemain::FKestruneWindowMenuItem, this);
    Unbind(Kestrunepackagemain::FKestruneOptionsMenuItem, this);
    Unbind(Kestrunepackagemain::FKestruneEnabledMenuItem, this);
    Unbind(Kestrunepackagemain::FKestruneHomeMenuItem, this);
    // Before the base destroys the control it owns.
    if (KestruneExtensionInstance)
        KestruneExtensionInstance->FormDestroying(static_cast<IKestruneForm*>(this));
}

System::TWinControl* KCALL TKestruneForm::GetWinControl()
{
    return this;
}

void TKestruneForm::DoShow()
{
    System::TDockableForm::DoShow();
    if (TKestruneControl* control = KestruneExtensionInstance ? KestruneExtensionInstance->GetKestruneControl() : nullptr)
        ShowWindow(control->Handle(), SW_SHOW);
}

void KCALL TKestruneForm::OnPropertyChanged(const System::WideString& name)
{
    if (name != L"Enabled")
        return;
    VARIANT_BOOL enabled = ReadEnabled();
    if (FKestruneEnabledMenuItem)
        FKestruneEnabledMenuItem->SetChecked(enabled != VARIANT_FALSE);
}

void TKestruneForm::OnKestruneWindowMenuItemClick(System::TObject*)
{
    Show();
}

void TKestruneForm::OnKestruneOptionsMenuItemClick(System::TObject*)
{
    KestruneControlInterface()->ShowOptions();
}

void TKestruneForm::OnKestruneEnabledMenuItemClick(System::TObject*)
{
    VARIANT_BOOL enabled = ReadEnabled();
    KestruneControlInterface()->put_Enabled(enabled == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
    enabled = ReadEnabled();
    if (FKestruneEnabledMenuItem)
        FKestruneEnabledMenuItem->SetChecked(enabled != VARIANT_FALSE);
}

void TKestruneForm::OnKestruneHomeMenuItemClick(System::TObject*)
{
    KestruneControlInterface()->VisitHomePage();
}
