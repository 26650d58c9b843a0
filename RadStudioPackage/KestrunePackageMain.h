// Unit KestrunePackageMain: ties the package into the IDE (tool window,
// about-box and splash entries, desktop registration, main menu, debugger
// notifier) and takes it all down again at finalisation.
#pragma once

#include "KestruneForm.h"

#include <RadStudio/Menus.hpp>

// The unit's own names (its namespace, as the platform's C++ gives a unit;
// CreateMenu would otherwise meet the Windows function of that name).
namespace Kestrunepackagemain {

// The tool window: created by Register, freed by finalisation.
extern TKestruneForm* KestruneFormInstance;
extern System::WideString* VersionTitle;  // nil outside initialisation..finalisation
extern int AboutBoxIndex;            // -1: no entry
extern bool SplashDone;
extern int DebuggerNotifierIndex;    // -1: no notifier of this package

// The package's menu (nil until CreateMenu made it).
extern System::TMenuItem* FKestruneMenuItem;
extern System::TMenuItem* FKestruneWindowMenuItem;
extern System::TMenuItem* FKestruneOptionsMenuItem;
extern System::TMenuItem* FKestruneEnabledMenuItem;
extern System::TMenuItem* FKestruneSeparatorMenuItem;
extern System::TMenuItem* FKestruneHomeMenuItem;

// The module this code is linked into (the package build), for its own
// resources and version.
HINSTANCE OwnModule();

// Four decimal numbers joined by dots: the file version of module's file.
System::WideString GetModuleVersionString(HMODULE module);
System::WideString GetFileVersionString(const System::WideString& fileName);
// Leaves the numbers as they are when the file has no readable version.
void GetFileVersion(const System::WideString& fileName, WORD& major, WORD& minor, WORD& release, WORD& build);

void RegisterAboutBoxInfo();
void UnregisterAboutBoxInfo();
void RegisterSplashScreenInfo();
void CreateMenu();
void RemoveMenu();

} // namespace Kestrunepackagemain

using Kestrunepackagemain::FKestruneEnabledMenuItem;
using Kestrunepackagemain::KestruneFormInstance;

// Called by the IDE once after the units were initialised; exported under the
// name the package loader looks up for this unit.
extern "C" __declspec(dllexport) void Register() __asm__("@Kestrunepackagemain@Register$qqrv");

void KestrunePackageMain_Initialization();
void KestrunePackageMain_Finalization();
