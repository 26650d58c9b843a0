/*
 * Defines the IDE globals, both nil at start, and keeps a record of desktop form registrations.
 * RegisterDesktopFormClass journals each call and appends the class and its two names to a list.
 * Tests read that list with DesktopFormClasses and empty it with ClearDesktopFormClasses.
 * TDockableForm's constructor that takes class info names the form after the class name, with a
 * leading T removed.
 */
#include "RadStudio/DockForm.hpp"
#include "RadStudio/ToolsAPI.hpp"

IUnknown* BorlandIDEServices = nullptr;
ToolsAPI::IOTASplashScreenServices* SplashScreenServices = nullptr;

void (*RegisterFieldAddress)(const System::WideString& name, void* address) = nullptr;
void (*UnregisterFieldAddress)(void* address) = nullptr;

namespace RadStandIn {
// A function-local static exists on first use, whatever order the units' static initialisers run
// in.
static std::vector<DesktopFormClassRecord>& classes()
{
    static std::vector<DesktopFormClassRecord> c;
    return c;
}
std::vector<DesktopFormClassRecord> DesktopFormClasses()
{
    // Returns a copy, so a test's snapshot does not change with later registrations.
    return classes();
}
void ClearDesktopFormClasses()
{
    classes().clear();
}
} // namespace RadStandIn

void RegisterDesktopFormClass(const System::TFormClassInfo* formClass, const System::WideString& name1,
                              const System::WideString& name2)
{
    // A nil class or nil ClassName is journaled as an empty name. A repeated registration is
    // appended again, not merged.
    RadStandIn::Record(L"RegisterDesktopFormClass " + std::wstring(formClass && formClass->ClassName ? formClass->ClassName : L"") +
                       L" " + name1 + L" " + name2);
    RadStandIn::classes().push_back({formClass, name1, name2});
}

namespace System {

TDesktopForm::TDesktopForm(TComponent* AOwner) : TForm(AOwner) {}
TDesktopForm::~TDesktopForm() = default;

TDockableForm::TDockableForm(TComponent* AOwner) : TDesktopForm(AOwner) {}

TDockableForm::TDockableForm(TComponent* AOwner, const TFormClassInfo& formClass) : TDesktopForm(AOwner)
{
    // "TFooForm" becomes "FooForm", a name without a leading T is used as it is, and a nil
    // ClassName gives an empty name.
    const wchar_t* name = formClass.ClassName ? formClass.ClassName : L"";
    if (name[0] == L'T')
        ++name;
    SetName(name);
}
TDockableForm::~TDockableForm() = default;

} // namespace System
