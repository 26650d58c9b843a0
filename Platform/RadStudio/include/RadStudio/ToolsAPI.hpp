// Stand-in declarations of the IDE's Open Tools services and notifiers, as the
// Kestrune package reaches them: by interface id, by table position. Slots
// the package never calls are declared as reserved entries so the positions of
// the used ones come out right; the test IDE builds its objects from the
// positions alone, so a wrong declaration here fails against it.
//
// Model conventions: text in is a NUL-terminated wide string; text out is a
// BSTR the caller frees; an interface result is an out pointer (last
// argument) carrying one reference; everything is KCALL.
#pragma once

#include "Classes.hpp"
#include "Graphics.hpp"
#include "ImgList.hpp"
#include "Menus.hpp"

// Declares a pure virtual placeholder named ReservedN. Each use takes one table slot after
// IUnknown's three (slots 0 to 2), so adding or dropping one shifts every later method of that
// interface. The number in each trailing comment is that method's slot.
#define OTA_RESERVED(n) virtual void KCALL Reserved##n() = 0;

namespace ToolsAPI {

using System::TGraphicArray;

// {F17A7BCF-E07D-11D1-AB0B-00C04FB16FB3}
inline constexpr GUID IID_IOTANotifier = {0xF17A7BCF, 0xE07D, 0x11D1, {0xAB, 0x0B, 0x00, 0xC0, 0x4F, 0xB1, 0x6F, 0xB3}};
// {34B2E2D8-E36F-11D1-AB0E-00C04FB16FB3}
inline constexpr GUID IID_IOTADebuggerNotifier = {0x34B2E2D8, 0xE36F, 0x11D1, {0xAB, 0x0E, 0x00, 0xC0, 0x4F, 0xB1, 0x6F, 0xB3}};
// {0E3B9D7B-E119-11D1-AB0C-00C04FB16FB3}
inline constexpr GUID IID_IOTAEditorNotifier = {0x0E3B9D7B, 0xE119, 0x11D1, {0xAB, 0x0C, 0x00, 0xC0, 0x4F, 0xB1, 0x6F, 0xB3}};
// {0E3B9D7A-E119-11D1-AB0C-00C04FB16FB3}
inline constexpr GUID IID_IOTADebuggerServices = {0x0E3B9D7A, 0xE119, 0x11D1, {0xAB, 0x0C, 0x00, 0xC0, 0x4F, 0xB1, 0x6F, 0xB3}};
// {55A5E848-27FB-4880-8E7C-7F05A9802482}
inline constexpr GUID IID_IOTAModuleServices = {0x55A5E848, 0x27FB, 0x4880, {0x8E, 0x7C, 0x7F, 0x05, 0xA9, 0x80, 0x24, 0x82}};
// {C0D4CBA8-54A3-48EA-BE63-98CE3D9F0F43}
inline constexpr GUID IID_IOTAProjectFileList = {0xC0D4CBA8, 0x54A3, 0x48EA, {0xBE, 0x63, 0x98, 0xCE, 0x3D, 0x9F, 0x0F, 0x43}};
// {4D460588-10A6-4CAD-87E7-5654266073F9}
inline constexpr GUID IID_IOTASourceEditor = {0x4D460588, 0x10A6, 0x4CAD, {0x87, 0xE7, 0x56, 0x54, 0x26, 0x60, 0x73, 0xF9}};
// {5D965803-8147-4D32-B8C5-712F6DDCF98E}: the source editor of registry version 11.0
inline constexpr GUID IID_IOTASourceEditor110 = {0x5D965803, 0x8147, 0x4D32, {0xB8, 0xC5, 0x71, 0x2F, 0x6D, 0xDC, 0xF9, 0x8E}};
// {62A2F7FD-16F1-45B9-9417-A2D293D07A22}
inline constexpr GUID IID_IOTAAboutBoxServices = {0x62A2F7FD, 0x16F1, 0x45B9, {0x94, 0x17, 0xA2, 0xD2, 0x93, 0xD0, 0x7A, 0x22}};
// {3C7F3267-F0BF-11D1-AB1E-00C04FB16FB3}
inline constexpr GUID IID_INTAServices40 = {0x3C7F3267, 0xF0BF, 0x11D1, {0xAB, 0x1E, 0x00, 0xC0, 0x4F, 0xB1, 0x6F, 0xB3}};
// {8209041F-F37F-4570-88B8-6C310FFFF81A}
inline constexpr GUID IID_INTAServices = {0x8209041F, 0xF37F, 0x4570, {0x88, 0xB8, 0x6C, 0x31, 0x0F, 0xFF, 0xF8, 0x1A}};

// These are forward declarations, so pointers to these types can appear as parameters before the
// classes are defined below. IOTAProcess and IOTABreakpoint get no body in this header, so code
// here can only pass them along, never call through them.
class IOTAProcess;
class IOTABreakpoint;
class IOTAEditView;
class IOTAProjectGroup;
class IOTAProject;
class IOTAModuleInfo;
class IOTAModule;
class IOTAEditor;

// The values follow declaration order, opInsert 0 and opRemove 1, and ViewNotification receives
// them by value.
enum TOperation { opInsert, opRemove };

#pragma pack(push, 1)
// The IDE's edit position: column then line, both 1-based, no gap.
struct TOTAEditPos {
    SHORT Col;
    LONG Line;
};
#pragma pack(pop)
static_assert(sizeof(TOTAEditPos) == 6, "the edit position is a packed 6-byte record");

// Any concrete notifier has to implement slots 3 to 6, even if it does nothing in them, because
// they are pure virtual.
class IOTANotifier : public IUnknown {
public:
    virtual void KCALL AfterSave() = 0;   // 3
    virtual void KCALL BeforeSave() = 0;  // 4
    virtual void KCALL Destroyed() = 0;   // 5
    virtual void KCALL Modified() = 0;    // 6
};

// Its own methods continue at slot 7, after the four inherited from IOTANotifier. It is handed to
// IOTADebuggerServices::AddNotifier.
class IOTADebuggerNotifier : public IOTANotifier {
public:
    virtual void KCALL ProcessCreated(IOTAProcess* process) = 0;          // 7
    virtual void KCALL ProcessDestroyed(IOTAProcess* process) = 0;        // 8
    virtual void KCALL BreakpointAdded(IOTABreakpoint* breakpoint) = 0;   // 9
    virtual void KCALL BreakpointDeleted(IOTABreakpoint* breakpoint) = 0; // 10
};

// Slots 7 and 8 follow the four inherited ones. It is handed to IOTASourceEditor::AddNotifier.
class IOTAEditorNotifier : public IOTANotifier {
public:
    virtual void KCALL ViewNotification(IOTAEditView* view, TOperation operation) = 0; // 7
    virtual void KCALL ViewActivated(IOTAEditView* view) = 0;                          // 8
};

// The int that AddNotifier returns is the argument RemoveNotifier takes, so it must be kept until
// removal. Fourteen reserved entries, slots 4 to 17, sit between the two methods.
class IOTADebuggerServices : public IUnknown {
public:
    virtual int KCALL AddNotifier(IOTADebuggerNotifier* notifier) = 0; // 3
    OTA_RESERVED(4) OTA_RESERVED(5) OTA_RESERVED(6) OTA_RESERVED(7) OTA_RESERVED(8)
    OTA_RESERVED(9) OTA_RESERVED(10) OTA_RESERVED(11) OTA_RESERVED(12) OTA_RESERVED(13)
    OTA_RESERVED(14) OTA_RESERVED(15) OTA_RESERVED(16) OTA_RESERVED(17)
    virtual void KCALL RemoveNotifier(int index) = 0;                  // 18
};

// Both methods return their interface through the last out argument with one reference, which fits
// DelphiInterface::Out. Thirteen reserved entries put MainProjectGroup at slot 16.
class IOTAModuleServices : public IUnknown {
public:
    OTA_RESERVED(3) OTA_RESERVED(4) OTA_RESERVED(5) OTA_RESERVED(6) OTA_RESERVED(7)
    OTA_RESERVED(8) OTA_RESERVED(9) OTA_RESERVED(10) OTA_RESERVED(11) OTA_RESERVED(12)
    OTA_RESERVED(13) OTA_RESERVED(14) OTA_RESERVED(15)
    virtual void KCALL MainProjectGroup(IOTAProjectGroup** group) = 0;           // 16
    virtual void KCALL OpenModule(const wchar_t* fileName, IOTAModule** module) = 0; // 17
};

// The twenty-six reserved entries for slots 3 to 28 put GetProjectCount at 29. GetProject takes an
// index and returns the project through its out argument.
class IOTAProjectGroup : public IUnknown {
public:
    OTA_RESERVED(3) OTA_RESERVED(4) OTA_RESERVED(5) OTA_RESERVED(6) OTA_RESERVED(7)
    OTA_RESERVED(8) OTA_RESERVED(9) OTA_RESERVED(10) OTA_RESERVED(11) OTA_RESERVED(12)
    OTA_RESERVED(13) OTA_RESERVED(14) OTA_RESERVED(15) OTA_RESERVED(16) OTA_RESERVED(17)
    OTA_RESERVED(18) OTA_RESERVED(19) OTA_RESERVED(20) OTA_RESERVED(21) OTA_RESERVED(22)
    OTA_RESERVED(23) OTA_RESERVED(24) OTA_RESERVED(25) OTA_RESERVED(26) OTA_RESERVED(27)
    OTA_RESERVED(28)
    virtual int KCALL GetProjectCount() = 0;                          // 29
    virtual void KCALL GetProject(int index, IOTAProject** project) = 0; // 30
};

// GetCompleteFileList receives a TStrings supplied by the caller. Twenty-two reserved entries
// place it at slot 25.
class IOTAProjectFileList : public IUnknown {
public:
    OTA_RESERVED(3) OTA_RESERVED(4) OTA_RESERVED(5) OTA_RESERVED(6) OTA_RESERVED(7)
    OTA_RESERVED(8) OTA_RESERVED(9) OTA_RESERVED(10) OTA_RESERVED(11) OTA_RESERVED(12)
    OTA_RESERVED(13) OTA_RESERVED(14) OTA_RESERVED(15) OTA_RESERVED(16) OTA_RESERVED(17)
    OTA_RESERVED(18) OTA_RESERVED(19) OTA_RESERVED(20) OTA_RESERVED(21) OTA_RESERVED(22)
    OTA_RESERVED(23) OTA_RESERVED(24)
    virtual void KCALL GetCompleteFileList(System::TStrings* list) = 0; // 25
};

// Twenty-three reserved entries put GetModuleCount at slot 26. GetModule returns module info by
// index through its out argument.
class IOTAProject : public IUnknown {
public:
    OTA_RESERVED(3) OTA_RESERVED(4) OTA_RESERVED(5) OTA_RESERVED(6) OTA_RESERVED(7)
    OTA_RESERVED(8) OTA_RESERVED(9) OTA_RESERVED(10) OTA_RESERVED(11) OTA_RESERVED(12)
    OTA_RESERVED(13) OTA_RESERVED(14) OTA_RESERVED(15) OTA_RESERVED(16) OTA_RESERVED(17)
    OTA_RESERVED(18) OTA_RESERVED(19) OTA_RESERVED(20) OTA_RESERVED(21) OTA_RESERVED(22)
    OTA_RESERVED(23) OTA_RESERVED(24) OTA_RESERVED(25)
    virtual int KCALL GetModuleCount() = 0;                                // 26
    virtual void KCALL GetModule(int index, IOTAModuleInfo** moduleInfo) = 0; // 27
};

// Only GetFileName is declared, at slot 5, after two reserved entries.
class IOTAModuleInfo : public IUnknown {
public:
    OTA_RESERVED(3) OTA_RESERVED(4)
    virtual void KCALL GetFileName(BSTR* fileName) = 0; // 5
};

// There are two used groups: the editor count and GetModuleFileEditor at 8 and 9, and Show at 22,
// with twelve reserved entries in between. The returned IOTAEditor declares no methods of its own
// and is only asked for the source editor by id.
class IOTAModule : public IUnknown {
public:
    OTA_RESERVED(3) OTA_RESERVED(4) OTA_RESERVED(5) OTA_RESERVED(6) OTA_RESERVED(7)
    virtual int KCALL GetModuleFileCount() = 0;                            // 8
    virtual void KCALL GetModuleFileEditor(int index, IOTAEditor** editor) = 0; // 9
    OTA_RESERVED(10) OTA_RESERVED(11) OTA_RESERVED(12) OTA_RESERVED(13) OTA_RESERVED(14)
    OTA_RESERVED(15) OTA_RESERVED(16) OTA_RESERVED(17) OTA_RESERVED(18) OTA_RESERVED(19)
    OTA_RESERVED(20) OTA_RESERVED(21)
    virtual void KCALL Show() = 0;                                          // 22
};

// An editor of a module; the source editor is asked of it by id.
class IOTAEditor : public IUnknown {};

// AddNotifier and RemoveNotifier pair through the returned index. GetEditViewCount and GetEditView
// index the editor's views, and the views are returned through the out argument.
class IOTASourceEditor : public IUnknown {
public:
    virtual int KCALL AddNotifier(IOTAEditorNotifier* notifier) = 0;  // 3
    OTA_RESERVED(4) OTA_RESERVED(5) OTA_RESERVED(6) OTA_RESERVED(7)
    virtual void KCALL RemoveNotifier(int index) = 0;                 // 8
    virtual void KCALL Show() = 0;                                    // 9
    OTA_RESERVED(10) OTA_RESERVED(11) OTA_RESERVED(12)
    virtual int KCALL GetEditViewCount() = 0;                          // 13
    virtual void KCALL GetEditView(int index, IOTAEditView** view) = 0; // 14
};

// SetCursorPos takes a pointer to the packed 6-byte record. Center takes row then column as two
// ints, the reverse of the record's column-then-line order.
class IOTAEditView : public IUnknown {
public:
    OTA_RESERVED(3)
    virtual void KCALL SetCursorPos(const TOTAEditPos* pos) = 0;  // 4
    OTA_RESERVED(5) OTA_RESERVED(6) OTA_RESERVED(7) OTA_RESERVED(8) OTA_RESERVED(9)
    OTA_RESERVED(10) OTA_RESERVED(11) OTA_RESERVED(12) OTA_RESERVED(13) OTA_RESERVED(14)
    OTA_RESERVED(15)
    virtual void KCALL Center(int row, int col) = 0;              // 16
};

// The index that AddPluginInfo returns is what RemovePluginInfo takes. Slot 6 is reserved between
// them.
class IOTAAboutBoxServices : public IUnknown {
public:
    OTA_RESERVED(3) OTA_RESERVED(4)
    virtual void KCALL RemovePluginInfo(int index) = 0;                                        // 5
    OTA_RESERVED(6)
    virtual int KCALL AddPluginInfo(const wchar_t* title, const wchar_t* description, HBITMAP image) = 0; // 7
};

// It declares one method, at the first slot after IUnknown.
class IOTASplashScreenServices : public IUnknown {
public:
    virtual void KCALL AddPluginBitmap(const wchar_t* title, HBITMAP image) = 0; // 3
};

// GetImageList and GetMainMenu return object pointers directly, unlike the out-argument convention
// above.
class INTAServices40 : public IUnknown {
public:
    OTA_RESERVED(3) OTA_RESERVED(4)
    virtual System::TCustomImageList* KCALL GetImageList() = 0; // 5
    virtual System::TMainMenu* KCALL GetMainMenu() = 0;         // 6
};

// Twenty-four reserved entries put AddImage at slot 27. It takes a name and a pointer to a
// TGraphicArray, and returns an int.
class INTAServices : public IUnknown {
public:
    OTA_RESERVED(3) OTA_RESERVED(4) OTA_RESERVED(5) OTA_RESERVED(6) OTA_RESERVED(7)
    OTA_RESERVED(8) OTA_RESERVED(9) OTA_RESERVED(10) OTA_RESERVED(11) OTA_RESERVED(12)
    OTA_RESERVED(13) OTA_RESERVED(14) OTA_RESERVED(15) OTA_RESERVED(16) OTA_RESERVED(17)
    OTA_RESERVED(18) OTA_RESERVED(19) OTA_RESERVED(20) OTA_RESERVED(21) OTA_RESERVED(22)
    OTA_RESERVED(23) OTA_RESERVED(24) OTA_RESERVED(25) OTA_RESERVED(26)
    virtual int KCALL AddImage(const wchar_t* name, const TGraphicArray* images) = 0; // 27
};

} // namespace ToolsAPI

// The IDE's globals (designide). The IDE sets them; the package reads them.
extern RTL_API IUnknown* BorlandIDEServices;
// Non-nil only while the IDE's splash screen is up.
extern RTL_API ToolsAPI::IOTASplashScreenServices* SplashScreenServices;
