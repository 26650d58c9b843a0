/*
 * Keeps a tree of menu items in which each item owns its sub-items through FItems and knows its
 * parent through FParent. Insert and Remove keep the two links in step, and deleting an item
 * deletes its whole subtree and unhooks it from its parent. Captions are matched ignoring
 * accelerator ampersands and ASCII letter case. A main menu owns one root item that has no owner
 * component.
 */
#include "RadStudio/Menus.hpp"
#include "RadStudio/SysUtils.hpp"

#include <algorithm>

namespace RadStandIn {
// Number of menu items constructed and not yet destroyed; each constructor raises it and each
// destructor lowers it.
static int liveMenuItems = 0;
int LiveMenuItems()
{
    return liveMenuItems;
}
} // namespace RadStandIn

namespace System {

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner)
{
    ++RadStandIn::liveMenuItems;
}

TMenuItem::~TMenuItem()
{
    --RadStandIn::liveMenuItems;
    while (!FItems.empty()) {
        TMenuItem* last = FItems.back();
        FItems.pop_back();
        // Cleared before the delete so the child's destructor does not call Remove on this item
        // while its list is being emptied.
        last->FParent = nullptr;
        delete last;
    }
    if (FParent)
        FParent->Remove(this);
}

TMenuItem* TMenuItem::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EMenuError(L"Menu index out of range");
    return FItems[index];
}

int TMenuItem::IndexOf(const TMenuItem* item) const
{
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

static WideString stripAccelerators(const WideString& s)
{
    WideString r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&') {
            if (i + 1 < s.size() && s[i + 1] == L'&')
                r += s[++i];
            continue;
        }
        r += s[i];
    }
    return r;
}

TMenuItem* TMenuItem::Find(const WideString& caption) const
{
    WideString wanted = stripAccelerators(caption);
    for (TMenuItem* item : FItems)
        if (CompareText(stripAccelerators(item->FCaption), wanted) == 0)
            return item;
    return nullptr;
}

void TMenuItem::Add(TMenuItem* item)
{
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item)
{
    // An item that already has a parent, this one included, is refused rather than moved. Index
    // may equal Count, which appends.
    if (!item || item->FParent)
        throw EMenuError(L"Menu inserted twice");
    if (index < 0 || index > Count())
        throw EMenuError(L"Menu index out of range");
    FItems.insert(FItems.begin() + index, item);
    item->FParent = this;
    RadStandIn::Record(L"TMenuItem.Insert " + FCaption + L" " + std::to_wstring(index) + L" " + item->FCaption);
}

void TMenuItem::Remove(TMenuItem* item)
{
    int i = IndexOf(item);
    if (i < 0)
        throw EMenuError(L"Sub-menu is not in menu");
    FItems.erase(FItems.begin() + i);
    item->FParent = nullptr;
    RadStandIn::Record(L"TMenuItem.Remove " + FCaption + L" " + item->FCaption);
}

void TMenuItem::Click()
{
    FOnClick(this);
}

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(nullptr)) {}

TMainMenu::~TMainMenu()
{
    delete FItems;
}

} // namespace System
