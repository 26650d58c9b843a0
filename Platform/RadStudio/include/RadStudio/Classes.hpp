// Stand-in for the rtl's Classes unit: components with ownership, the plain
// pointer list, string lists with the platform's text rules, click closures.
#pragma once

#include "System.hpp"
#include <vector>

namespace System {

class TComponent;

// A method closure (procedure of object): the object and a code pointer.
// The code lives in the module that bound it, so a closure must not outlive
// that module.
struct TNotifyEvent {
    TObject* Data = nullptr;
    void (*Code)(TObject* self, TObject* sender) = nullptr;
    explicit operator bool() const { return Code != nullptr; }
    void operator()(TObject* sender) const { if (Code) Code(Data, sender); }
};

// Binds a member function "void C::M(TObject* Sender)" of obj.
template <class C, void (C::*M)(TObject*)>
TNotifyEvent MakeNotifyEvent(C* obj)
{
    TNotifyEvent e;
    e.Data = obj;
    e.Code = [](TObject* self, TObject* sender) { (static_cast<C*>(self)->*M)(sender); };
    return e;
}

class RTL_API TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    // Destroys the owned components (last first), then leaves the owner.
    ~TComponent() override;
    TComponent* Owner() const { return FOwner; }
    const WideString& Name() const { return FName; }
    void SetName(const WideString& name) { FName = name; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const;
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    // IInterface of a component: references are not counted and never free it.
    HRESULT ComponentQueryInterface(REFIID iid, void** out);
    ULONG ComponentAddRef() { return static_cast<ULONG>(-1); }
    ULONG ComponentRelease() { return static_cast<ULONG>(-1); }
private:
    TComponent* FOwner = nullptr;
    WideString FName;
    std::vector<TComponent*> FComponents;
};

// For a component class that implements an interface: QueryInterface, AddRef
// and Release of the component, which do not count.
#define RAD_COMPONENT_IUNKNOWN                                                                 \
    HRESULT KCALL QueryInterface(REFIID iid, void** out) override { return ComponentQueryInterface(iid, out); } \
    ULONG KCALL AddRef() override { return ComponentAddRef(); }                                \
    ULONG KCALL Release() override { return ComponentRelease(); }

// A list of untyped pointers; it owns nothing.
class RTL_API TList : public TObject {
public:
    TList();
    ~TList() override;
    int Add(void* item);
    int Remove(void* item);       // index it had, or -1
    void Delete(int index);
    int IndexOf(void* item) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    void* Items(int index) const;
    void Clear() { FItems.clear(); }
private:
    std::vector<void*> FItems;
};

class RTL_API TStrings : public TObject {
public:
    TStrings();
    ~TStrings() override;
    virtual int Count() const = 0;
    virtual WideString Strings(int index) const = 0;
    virtual int Add(const WideString& s) = 0;
    virtual void Clear() = 0;
    // Each entry followed by CR LF.
    WideString Text() const;
    // One entry per line: a line ends at CR LF, a lone CR or a lone LF; a
    // break at the very end adds no empty entry.
    void SetText(const WideString& text);
};

// Unsorted; keeps duplicates and empty entries.
class RTL_API TStringList : public TStrings {
public:
    TStringList();
    ~TStringList() override;
    int Count() const override { return static_cast<int>(FList.size()); }
    WideString Strings(int index) const override;
    int Add(const WideString& s) override;
    void Clear() override { FList.clear(); }
    void Delete(int index);
    int IndexOf(const WideString& s) const;   // case-insensitive, as the platform's
private:
    std::vector<WideString> FList;
};

} // namespace System
