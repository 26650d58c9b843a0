// Stand-in for the vcl's menus: items with sub-items, captions, check marks,
// image indices and click closures.
#pragma once

#include "Classes.hpp"
#include <vector>

namespace System {

class RTL_API TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    // Frees the sub-items and leaves the parent item.
    ~TMenuItem() override;
    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& caption) { FCaption = caption; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool checked) { FChecked = checked; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index) { FImageIndex = index; }
    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(const TNotifyEvent& e) { FOnClick = e; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int index) const;
    TMenuItem* Parent() const { return FParent; }
    int IndexOf(const TMenuItem* item) const;
    // A sub-item by caption: accelerator marks ("&") ignored, letter case
    // ignored; nil when none.
    TMenuItem* Find(const WideString& caption) const;
    void Add(TMenuItem* item);
    // Raises EMenuError for an index outside 0..Count.
    void Insert(int index, TMenuItem* item);
    // Detaches without freeing; raises EMenuError when it is not a sub-item.
    void Remove(TMenuItem* item);
    // Runs the click closure.
    void Click();
private:
    WideString FCaption;
    bool FChecked = false;
    int FImageIndex = -1;
    TNotifyEvent FOnClick;
    TMenuItem* FParent = nullptr;
    std::vector<TMenuItem*> FItems;
};

class RTL_API TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner);
    ~TMainMenu() override;
    TMenuItem* Items() const { return FItems; }
private:
    TMenuItem* FItems;
};

} // namespace System

namespace RadStandIn {
// Menu items constructed and not yet destroyed, in the whole process: a leak
// of an item that never reached a menu shows only here.
RTL_API int LiveMenuItems();
} // namespace RadStandIn
