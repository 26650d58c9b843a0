/*
 * Wraps a COM VARIANT holding a counted dispatch reference, and a windowed control that creates
 * its COM object from the class id in its control data and hands it out as a dispatch variant.
 * Each pointer the variant stores or AsInterface returns carries its own reference, so the caller
 * releases what it receives.
 */
#include "RadStudio/OleCtrls.hpp"

namespace System {

OleVariant::OleVariant()
{
    VariantInit(&FValue);
}

OleVariant::OleVariant(IDispatch* dispatch)
{
    VariantInit(&FValue);
    SetDispatch(dispatch);
}

void OleVariant::SetDispatch(IDispatch* dispatch)
{
    // Releases whatever the variant held before; a null dispatch leaves it empty.
    VariantClear(&FValue);
    if (dispatch) {
        dispatch->AddRef();
        V_VT(&FValue) = VT_DISPATCH;
        V_DISPATCH(&FValue) = dispatch;
    }
}

OleVariant::~OleVariant()
{
    VariantClear(&FValue);
}

IUnknown* OleVariant::AsInterface() const
{
    IUnknown* p = nullptr;
    // Only dispatch and unknown variants convert. A null pointer of either type comes back as
    // null, with no reference taken.
    if (V_VT(&FValue) == VT_DISPATCH)
        p = V_DISPATCH(&FValue);
    else if (V_VT(&FValue) == VT_UNKNOWN)
        p = V_UNKNOWN(&FValue);
    else
        throw EVariantTypeCastError(L"Could not convert variant to interface");
    if (p)
        p->AddRef();
    return p;
}

TOleControl::TOleControl(TComponent* AOwner) : TWinControl(AOwner) {}

TOleControl::~TOleControl()
{
    DestroyHandle();
    if (FOleObject) {
        IUnknown* p = FOleObject;
        // The field is cleared before Release, so anything reached during the release sees no
        // object.
        FOleObject = nullptr;
        p->Release();
    }
}

void TOleControl::CreateInstance()
{
    InitControlData();
    if (!ControlData)
        throw EOleError(L"Control data missing");
    IUnknown* obj = nullptr;
    HRESULT hr = CoCreateInstance(ControlData->ClassID, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&obj));
    RadStandIn::Record(L"TOleControl.CreateInstance " + GUIDToString(ControlData->ClassID) + L" hr " +
                       std::to_wstring(static_cast<long>(hr)));
    if (FAILED(hr) || !obj)
        throw EOleSysError(hr == REGDB_E_CLASSNOTREG ? L"Class not registered" : L"Could not create the control", hr);
    FOleObject = obj;
}

void TOleControl::OleObject(OleVariant* out) const
{
    IDispatch* disp = nullptr;
    if (!FOleObject || FAILED(FOleObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp)
        throw EIntfCastError(L"Interface not supported");
    // The variant takes its own reference, so the one from QueryInterface is dropped.
    out->SetDispatch(disp);
    disp->Release();
}

} // namespace System
