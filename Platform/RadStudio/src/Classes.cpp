/*
 * Implements component ownership and three simple lists. A TComponent joins its owner's list when
 * it is constructed. When the owner is destroyed, it deletes the components it still owns,
 * starting from the last one. A component destroyed first takes itself out of its owner's list.
 * TList holds untyped pointers, and TStringList stores lines in a vector. TStrings builds its text
 * conversion on Count, Strings, Add and Clear. Every indexed read throws EListError outside 0 to
 * Count()-1.
 */
#include "RadStudio/Classes.hpp"
#include "RadStudio/SysUtils.hpp"

#include <algorithm>

namespace System {

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // The child is popped from the list before it is deleted, so the list never holds a freed
    // pointer. Its FOwner is cleared first, so its destructor does not call RemoveComponent on
    // this owner while the owner is emptying its list.
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        FComponents.pop_back();
        last->FOwner = nullptr;
        delete last;
    }
    if (FOwner)
        FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        throw EListError(L"List index out of bounds");
    return FComponents[index];
}

void TComponent::InsertComponent(TComponent* component)
{
    // A component moved to a new owner is first removed from the old one, so it is never listed by
    // two owners.
    if (component->FOwner)
        component->FOwner->RemoveComponent(component);
    FComponents.push_back(component);
    component->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* component)
{
    // A component that is not in the list is ignored, but its FOwner is cleared either way.
    auto it = std::find(FComponents.begin(), FComponents.end(), component);
    if (it != FComponents.end())
        FComponents.erase(it);
    component->FOwner = nullptr;
}

HRESULT TComponent::ComponentQueryInterface(REFIID iid, void** out)
{
    // Components answer no interface by id here: the package's component
    // interfaces have none.
    *out = nullptr;
    return E_NOINTERFACE;
}

TList::TList() = default;
TList::~TList() = default;

int TList::Add(void* item)
{
    FItems.push_back(item);
    // Returns the index of the item just appended.
    return Count() - 1;
}

int TList::Remove(void* item)
{
    // Only the first match is erased. The result is its former index, or -1 when the item is
    // absent and nothing changes.
    int i = IndexOf(item);
    if (i >= 0)
        FItems.erase(FItems.begin() + i);
    return i;
}

void TList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(L"List index out of bounds");
    FItems.erase(FItems.begin() + index);
}

int TList::IndexOf(void* item) const
{
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void* TList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(L"List index out of bounds");
    return FItems[index];
}

TStrings::TStrings() = default;
TStrings::~TStrings() = default;

WideString TStrings::Text() const
{
    WideString r;
    // Every line gets CRLF, the last one included: {"a","b"} gives "a\r\nb\r\n".
    for (int i = 0; i < Count(); ++i) {
        r += Strings(i);
        r += L"\r\n";
    }
    return r;
}

void TStrings::SetText(const WideString& text)
{
    Clear();
    size_t i = 0;
    const size_t n = text.size();
    // CR, LF and CRLF each count as one break. A trailing break adds no empty line, and empty text
    // gives no lines. Tracing "a\n\nb" gives "a", "" and "b", while "a\r\nb\r\n" gives just "a"
    // and "b".
    while (i < n) {
        const size_t start = i;
        while (i < n && text[i] != L'\r' && text[i] != L'\n')
            ++i;
        Add(text.substr(start, i - start));
        if (i < n) {
            if (text[i] == L'\r' && i + 1 < n && text[i + 1] == L'\n')
                i += 2;
            else
                ++i;
        }
    }
}

TStringList::TStringList() = default;
TStringList::~TStringList() = default;

WideString TStringList::Strings(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(L"List index out of bounds");
    return FList[index];
}

int TStringList::Add(const WideString& s)
{
    FList.push_back(s);
    return Count() - 1;
}

void TStringList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(L"List index out of bounds");
    FList.erase(FList.begin() + index);
}

int TStringList::IndexOf(const WideString& s) const
{
    for (int i = 0; i < Count(); ++i)
        if (CompareText(FList[i], s) == 0)
            return i;
    return -1;
}

} // namespace System
