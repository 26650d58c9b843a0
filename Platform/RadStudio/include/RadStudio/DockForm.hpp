// Stand-in for designide's desktop form bases and desktop registration.
#pragma once

#include "Controls.hpp"

namespace System {

// The desktop's settings of a form the IDE desktop saves and restores.
class RTL_API TDesktopForm : public TForm {
public:
    explicit TDesktopForm(TComponent* AOwner);
    ~TDesktopForm() override;
    const WideString& DeskSection() const { return FDeskSection; }
    void SetDeskSection(const WideString& s) { FDeskSection = s; }
    bool AutoSave() const { return FAutoSave; }
    void SetAutoSave(bool v) { FAutoSave = v; }
    bool SaveStateNecessary() const { return FSaveStateNecessary; }
    void SetSaveStateNecessary(bool v) { FSaveStateNecessary = v; }
private:
    WideString FDeskSection;
    bool FAutoSave = false;
    bool FSaveStateNecessary = false;
};

// A form class as the desktop knows it (the platform passes a class reference).
struct TFormClassInfo {
    const wchar_t* ClassName;
    TCustomForm* (*Create)(TComponent* AOwner);
};

// The dockable tool-window base.
class RTL_API TDockableForm : public TDesktopForm {
public:
    explicit TDockableForm(TComponent* AOwner);
    // As the platform names a form from its class's form resource: the class
    // name without its leading "T" (TKestruneForm: "KestruneForm").
    TDockableForm(TComponent* AOwner, const TFormClassInfo& formClass);
    ~TDockableForm() override;
};

} // namespace System

// The desktop functions of designide.
RTL_API void RegisterDesktopFormClass(const System::TFormClassInfo* formClass,
                                      const System::WideString& name1,
                                      const System::WideString& name2);
// Procedure variables: the IDE may leave them nil.
extern RTL_API void (*RegisterFieldAddress)(const System::WideString& name, void* address);
extern RTL_API void (*UnregisterFieldAddress)(void* address);

namespace RadStandIn {
struct DesktopFormClassRecord {
    const System::TFormClassInfo* FormClass;
    std::wstring Name1, Name2;
};
// What RegisterDesktopFormClass was given, oldest first.
RTL_API std::vector<DesktopFormClassRecord> DesktopFormClasses();
RTL_API void ClearDesktopFormClasses();
} // namespace RadStandIn
