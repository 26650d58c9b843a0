/*
 * Wraps Win32 icons. A TIcon holds one HICON and destroys it only if Assign made it with CopyIcon;
 * a handle given to SetHandle is never destroyed here. Width and height are read from the icon's
 * bitmaps on each call. The image list stores its own copy of each added icon and destroys them
 * all when it is destroyed.
 */
#include "RadStudio/Graphics.hpp"
#include "RadStudio/ImgList.hpp"

namespace System {

TGraphic::TGraphic() = default;
TGraphic::~TGraphic() = default;

TIcon::TIcon() = default;

TIcon::~TIcon()
{
    ReleaseHandle();
}

void TIcon::ReleaseHandle()
{
    // Only a handle this TIcon created is destroyed. Either way, the handle and the ownership flag
    // are cleared.
    if (FHandle && FOwnsHandle)
        DestroyIcon(FHandle);
    FHandle = nullptr;
    FOwnsHandle = false;
}

void TIcon::SetHandle(HICON icon)
{
    ReleaseHandle();
    // FOwnsHandle stays false after ReleaseHandle, so this TIcon never destroys a handle passed in
    // here.
    FHandle = icon;
}

void TIcon::Assign(const TIcon* source)
{
    ReleaseHandle();
    if (source && source->FHandle) {
        // If CopyIcon fails, the handle is null and not owned.
        FHandle = CopyIcon(source->FHandle);
        FOwnsHandle = FHandle != nullptr;
    }
}

static SIZE iconSize(HICON h)
{
    SIZE s = {0, 0};
    ICONINFO info;
    // GetIconInfo returns bitmaps that the caller must delete, and both are freed below whether or
    // not GetObjectW succeeds. A monochrome icon has only a mask, which stacks two halves, so its
    // height is halved: a 32x64 mask gives a 32x32 size.
    if (h && GetIconInfo(h, &info)) {
        BITMAP bm;
        HBITMAP b = info.hbmColor ? info.hbmColor : info.hbmMask;
        if (GetObjectW(b, sizeof bm, &bm)) {
            s.cx = bm.bmWidth;
            s.cy = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
        }
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
    }
    return s;
}

int TIcon::Width() const
{
    return iconSize(FHandle).cx;
}

int TIcon::Height() const
{
    return iconSize(FHandle).cy;
}

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::~TCustomImageList()
{
    for (HICON h : FIcons)
        if (h)
            DestroyIcon(h);
}

int TCustomImageList::AddIcon(const TIcon* icon)
{
    // A nil or empty icon still takes a slot, with a null handle, so each call's index is
    // Count()-1 at that moment.
    HICON copy = (icon && icon->Handle()) ? CopyIcon(icon->Handle()) : nullptr;
    FIcons.push_back(copy);
    int index = Count() - 1;
    RadStandIn::Record(L"TCustomImageList.AddIcon " + std::to_wstring(index));
    return index;
}

HICON TCustomImageList::Icon(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(L"List index out of bounds");
    // The handle stays owned by the list, which destroys it in its destructor.
    return FIcons[index];
}

} // namespace System
