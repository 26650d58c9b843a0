// The test IDE's services that a package registers itself with: the main
// menu with its image list, the named-image service, the about box and the
// splash screen. Each is a RawObject filled at the positions the IDE defines
// (traps elsewhere); every call is written to the journal as
// "<object name>.<Method>[ <arguments>]".
#pragma once

#include "RadTestIde/RawObject.h"

#include <RadStudio/ImgList.hpp>
#include <RadStudio/Menus.hpp>

#include <functional>
#include <map>
#include <memory>

namespace RadTestIde {

// Main-menu service {3C7F3267-F0BF-11D1-AB1E-00C04FB16FB3}: 5 answers the
// shared menu image list, 6 the main menu.
class MainMenuServices {
public:
    // The main menu's top-level items, by component name (the caption is the
    // name too). The image list starts with imageCount images of its own.
    explicit MainMenuServices(const std::vector<std::wstring>& topLevelNames, int imageCount = 7);
    ~MainMenuServices();
    RawObject& Object() { return FObject; }
    System::TMainMenu& Menu() { return *FMenu; }
    System::TCustomImageList& ImageList() { return *FImageList; }
    // Top-level captions in order.
    std::vector<std::wstring> TopLevelCaptions() const;
    // Slots 5 and 6 answer nil instead (an IDE without them).
    bool ImageListAnswersNil = false;
    bool MainMenuAnswersNil = false;
    // Run inside slots 5 and 6, before they answer.
    std::function<void()> WhenImageListAsked;
    std::function<void()> WhenMainMenuAsked;
private:
    static System::TCustomImageList* __stdcall GetImageList(void* This);
    static System::TMainMenu* __stdcall GetMainMenu(void* This);
    RawObject FObject;
    std::unique_ptr<System::TMainMenu> FMenu;
    std::unique_ptr<System::TCustomImageList> FImageList;
};

// Named-image service {8209041F-F37F-4570-88B8-6C310FFFF81A}: 27 registers an
// image under its name (argument: the name and an array of graphics) and
// answers its index. Indices start at FirstIndex.
class NamedImageServices {
public:
    static constexpr int FirstIndex = 200;
    NamedImageServices();
    RawObject& Object() { return FObject; }
    struct Image {
        std::wstring Name;
        int GraphicCount;
        int Width, Height;   // of the first graphic
        int Index;
    };
    const std::vector<Image>& Images() const { return FImages; }
private:
    static int __stdcall AddImage(void* This, const wchar_t* name, const System::TGraphicArray* graphics);
    RawObject FObject;
    std::vector<Image> FImages;
};

// About-box service {62A2F7FD-16F1-45B9-9417-A2D293D07A22}: 7 adds a plug-in
// entry (title, description, bitmap) and answers its index, 5 removes one.
// The about box already shows entries of other plug-ins (indices below
// FirstIndex).
class AboutBoxServices {
public:
    static constexpr int FirstIndex = 3;
    AboutBoxServices();
    ~AboutBoxServices();
    RawObject& Object() { return FObject; }
    struct Entry {
        std::wstring Title, Description;
        int BitmapWidth, BitmapHeight;
    };
    // Entries added and not removed, by index.
    const std::map<int, Entry>& Entries() const { return FEntries; }
private:
    static int __stdcall AddPluginInfo(void* This, const wchar_t* title, const wchar_t* description, HBITMAP bitmap);
    static void __stdcall RemovePluginInfo(void* This, int index);
    RawObject FObject;
    std::map<int, Entry> FEntries;
    std::vector<HBITMAP> FBitmaps;   // handed over: the IDE's to free
    int FNext = FirstIndex;
};

// Splash-screen service (the IDE global SplashScreenServices while the
// splash screen is up): 3 adds a plug-in line with its bitmap.
class SplashScreen {
public:
    SplashScreen();
    ~SplashScreen();
    RawObject& Object() { return FObject; }
    // Puts the service into the IDE global (the splash screen is up) or takes
    // it out again.
    void Install();
    void Uninstall();
    struct Line {
        std::wstring Title;
        int BitmapWidth, BitmapHeight;
    };
    const std::vector<Line>& Lines() const { return FLines; }
private:
    static void __stdcall AddPluginBitmap(void* This, const wchar_t* title, HBITMAP bitmap);
    RawObject FObject;
    std::vector<Line> FLines;
    std::vector<HBITMAP> FBitmaps;
};

// Width and height of a bitmap handle ({0, 0} for none).
std::pair<int, int> BitmapSize(HBITMAP bitmap);

} // namespace RadTestIde
