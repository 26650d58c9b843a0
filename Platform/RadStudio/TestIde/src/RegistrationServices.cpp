#include "RadTestIde/RegistrationServices.h"

#include <RadStudio/ToolsAPI.hpp>

namespace RadTestIde {

template <class T>
static T* contextOf(void* This)
{
    // Context is untyped, so T must match the type the constructor stored there.
    return static_cast<T*>(RawObject::Of(This)->Context);
}

std::pair<int, int> BitmapSize(HBITMAP bitmap)
{
    BITMAP bm;
    // A null handle or a failed GetObjectW gives a size of 0x0.
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm))
        return {0, 0};
    return {bm.bmWidth, bm.bmHeight};
}

static std::wstring sizeText(std::pair<int, int> s)
{
    // For example, {16, 16} gives "16x16".
    return std::to_wstring(s.first) + L"x" + std::to_wstring(s.second);
}

// Seven slots: 0 to 2 for IUnknown, 5 and 6 implemented here, and 3 and 4 left as traps.
MainMenuServices::MainMenuServices(const std::vector<std::wstring>& topLevelNames, int imageCount)
    : FObject(L"MainMenuServices", 7), FMenu(new System::TMainMenu(nullptr)),
      FImageList(new System::TCustomImageList(nullptr))
{
    FObject.Context = this;
    FObject.Set(5, &GetImageList);
    FObject.Set(6, &GetMainMenu);
    for (auto& name : topLevelNames) {
        // Items are created without an owner and added under the menu's root item.
        auto* item = new System::TMenuItem(nullptr);
        item->SetName(name);
        item->SetCaption(name);
        FMenu->Items()->Add(item);
    }
    for (int i = 0; i < imageCount; ++i)
        FImageList->AddIcon(nullptr);
}

MainMenuServices::~MainMenuServices() = default;

std::vector<std::wstring> MainMenuServices::TopLevelCaptions() const
{
    std::vector<std::wstring> r;
    for (int i = 0; i < FMenu->Items()->Count(); ++i)
        r.push_back(FMenu->Items()->Items(i)->Caption());
    return r;
}

System::TCustomImageList* __stdcall MainMenuServices::GetImageList(void* This)
{
    Call(L"MainMenuServices.GetImageList");
    auto* self = contextOf<MainMenuServices>(This);
    // The hook runs before the answer, so a test can observe the call or change the flags in time
    // for it.
    if (self->WhenImageListAsked)
        self->WhenImageListAsked();
    // With ImageListAnswersNil set, the package receives nil instead of the list.
    return self->ImageListAnswersNil ? nullptr : self->FImageList.get();
}

System::TMainMenu* __stdcall MainMenuServices::GetMainMenu(void* This)
{
    Call(L"MainMenuServices.GetMainMenu");
    auto* self = contextOf<MainMenuServices>(This);
    if (self->WhenMainMenuAsked)
        self->WhenMainMenuAsked();
    return self->MainMenuAnswersNil ? nullptr : self->FMenu.get();
}

// 28 slots, of which only slot 27 is implemented here.
NamedImageServices::NamedImageServices() : FObject(L"NamedImageServices", 28)
{
    FObject.Context = this;
    FObject.Set(27, &AddImage);
}

int __stdcall NamedImageServices::AddImage(void* This, const wchar_t* name, const System::TGraphicArray* graphics)
{
    auto* self = contextOf<NamedImageServices>(This);
    // GraphicCount is -1 for a null array and 0 for an empty one. Indices continue from
    // FirstIndex: with FirstIndex 100 and two earlier images, the index is 102.
    Image image{name ? name : L"", graphics ? static_cast<int>(graphics->size()) : -1, 0, 0,
                FirstIndex + static_cast<int>(self->FImages.size())};
    // The size stays 0x0 unless the first graphic exists.
    if (graphics && !graphics->empty() && (*graphics)[0]) {
        image.Width = (*graphics)[0]->Width();
        image.Height = (*graphics)[0]->Height();
    }
    self->FImages.push_back(image);
    Call(L"NamedImageServices.AddImage " + image.Name + L" graphics " + std::to_wstring(image.GraphicCount) + L" " +
         sizeText({image.Width, image.Height}) + L" -> " + std::to_wstring(image.Index));
    return image.Index;
}

AboutBoxServices::AboutBoxServices() : FObject(L"AboutBoxServices", 8)
{
    FObject.Context = this;
    FObject.Set(5, &RemovePluginInfo);
    FObject.Set(7, &AddPluginInfo);
}

AboutBoxServices::~AboutBoxServices()
{
    // The service takes the bitmaps passed to AddPluginInfo and deletes them only here.
    for (HBITMAP b : FBitmaps)
        DeleteObject(b);
}

int __stdcall AboutBoxServices::AddPluginInfo(void* This, const wchar_t* title, const wchar_t* description,
                                              HBITMAP bitmap)
{
    auto* self = contextOf<AboutBoxServices>(This);
    auto size = BitmapSize(bitmap);
    // Taken from a counter, so indices are never reused, even after a removal.
    int index = self->FNext++;
    self->FEntries[index] = {title ? title : L"", description ? description : L"", size.first, size.second};
    if (bitmap)
        self->FBitmaps.push_back(bitmap);
    Call(L"AboutBoxServices.AddPluginInfo " + self->FEntries[index].Title + L" bitmap " + sizeText(size) + L" -> " +
         std::to_wstring(index));
    return index;
}

void __stdcall AboutBoxServices::RemovePluginInfo(void* This, int index)
{
    auto* self = contextOf<AboutBoxServices>(This);
    Call(L"AboutBoxServices.RemovePluginInfo " + std::to_wstring(index));
    // Unknown indices change nothing, and the entry's bitmap is kept until destruction.
    self->FEntries.erase(index);
}

// Four slots, with AddPluginBitmap in slot 3.
SplashScreen::SplashScreen() : FObject(L"SplashScreenServices", 4)
{
    FObject.Context = this;
    FObject.Set(3, &AddPluginBitmap);
}

SplashScreen::~SplashScreen()
{
    // Uninstalled first so that the global never points at a destroyed object.
    Uninstall();
    for (HBITMAP b : FBitmaps)
        DeleteObject(b);
}

void SplashScreen::Install()
{
    ::SplashScreenServices = reinterpret_cast<ToolsAPI::IOTASplashScreenServices*>(FObject.Intf());
}

void SplashScreen::Uninstall()
{
    // Clears the global only if it holds this object, so another installed service stays in place.
    if (::SplashScreenServices == reinterpret_cast<ToolsAPI::IOTASplashScreenServices*>(FObject.Intf()))
        ::SplashScreenServices = nullptr;
}

void __stdcall SplashScreen::AddPluginBitmap(void* This, const wchar_t* title, HBITMAP bitmap)
{
    auto* self = contextOf<SplashScreen>(This);
    auto size = BitmapSize(bitmap);
    // A null bitmap is recorded with a size of 0x0 and is not kept.
    self->FLines.push_back({title ? title : L"", size.first, size.second});
    if (bitmap)
        self->FBitmaps.push_back(bitmap);
    Call(L"SplashScreenServices.AddPluginBitmap " + self->FLines.back().Title + L" bitmap " + sizeText(size));
}

} // namespace RadTestIde
