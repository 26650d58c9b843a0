// Stand-in for the vcl's ActiveX control host TOleControl: creates the control
// object through real COM by the class id of the derived class's control data,
// and lives as a child control (a child window once its handle is needed).
#pragma once

#include "Controls.hpp"
#include <oleauto.h>

namespace System {

// The static description of an ActiveX control class; layout version 500.
struct TControlData {
    CLSID ClassID;
    IID EventIID;
    LONG EventCount;
    const void* EventDispIDs;
    const void* LicenseKey;
    DWORD Flags;
    LONG Version;
};

// A Variant holding an automation object (VT_DISPATCH); cleared with itself.
class RTL_API OleVariant {
public:
    OleVariant();
    explicit OleVariant(IDispatch* dispatch);   // takes a new reference
    OleVariant(const OleVariant&) = delete;
    OleVariant& operator=(const OleVariant&) = delete;
    ~OleVariant();
    VARTYPE Type() const { return V_VT(&FValue); }
    // Clears the Variant, then holds dispatch (with a new reference).
    void SetDispatch(IDispatch* dispatch);
    // The held interface with one new reference; raises EVariantTypeCastError
    // when the Variant holds none.
    IUnknown* AsInterface() const;
private:
    VARIANT FValue;
};

class RTL_API TOleControl : public TWinControl {
public:
    // Two-phase creation, as the platform's constructor does it: construct,
    // let the class name its control data (InitControlData), then create the
    // control's object by that class id. Raises (and frees the half-built
    // control) when COM cannot create it.
    template <class T>
    static T* Create(TComponent* AOwner)
    {
        T* control = new T(AOwner);
        try {
            control->CreateInstance();
        } catch (...) {
            delete control;
            throw;
        }
        return control;
    }
    ~TOleControl() override;
    // The control's automation object; raises EIntfCastError when the object
    // answers no IDispatch.
    void OleObject(OleVariant* out) const;
    IUnknown* OleUnknown() const { return FOleObject; }
protected:
    explicit TOleControl(TComponent* AOwner);
    virtual void InitControlData() = 0;
    const TControlData* ControlData = nullptr;
private:
    void CreateInstance();
    IUnknown* FOleObject = nullptr;
};

} // namespace System
