// A package build loaded by the test IDE, with the stand-in control, the
// build's registry key and a tool window of the tests' own.
#pragma once

#include "KestruneExtensionInterfaces.h"
#include "KestruneLibrary_TLB.h"
#include "RegistryFixture.h"

#include <KestruneControlStandIn.h>
#include <RadTestIde/PackageLoader.h>
#include <RadTestIde/TestIde.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace RadTests {

// The deliverables as the build table names them: bitness, registry key,
// whether the menu images are registered by name (the 22.0 and 23.0 builds)
// and the IDE packages required.
struct BuildRow {
    const wchar_t* deliverable;
    int bits;
    const wchar_t* registryKey;
    bool namedImages;
    const wchar_t* requires;
};

inline const BuildRow* FindBuild(const std::wstring& name)
{
    static const BuildRow rows[] = {
        {L"KestruneRADStudioPackage370.x64", 64, L"Software\\Embarcadero\\BDS\\37.0", false, L"rtl370;vcl370;designide370"},
        {L"KestruneRADStudioPackage290.x64", 64, L"Software\\Embarcadero\\BDS\\23.0", true, L"rtl290;vcl290;designide290"},
        {L"KestruneRADStudioPackage370", 32, L"Software\\Embarcadero\\BDS\\37.0", false, L"rtl370;vcl370;designide370"},
        {L"KestruneRADStudioPackage290", 32, L"Software\\Embarcadero\\BDS\\23.0", true, L"rtl290;vcl290;designide290"},
        {L"KestruneRADStudioPackage280", 32, L"Software\\Embarcadero\\BDS\\22.0", true, L"rtl280;vcl280;designide280"},
        {L"KestruneRADStudioPackage270", 32, L"Software\\Embarcadero\\BDS\\21.0", false, L"rtl270;vcl270;designide270"},
        {L"KestruneRADStudioPackage260", 32, L"Software\\Embarcadero\\BDS\\20.0", false, L"rtl260;vcl260;designide260"},
        {L"KestruneRADStudioPackage250", 32, L"Software\\Embarcadero\\BDS\\19.0", false, L"rtl250;vcl250;designide250"},
        {L"KestruneRADStudioPackage240", 32, L"Software\\Embarcadero\\BDS\\18.0", false, L"rtl240;vcl240;designide240"},
        {L"KestruneRADStudioPackage230", 32, L"Software\\Embarcadero\\BDS\\17.0", false, L"rtl230;vcl230;designide230"},
        {L"KestruneRADStudioPackage220", 32, L"Software\\Embarcadero\\BDS\\16.0", false, L"rtl220;vcl220;designide220"},
        {L"KestruneRADStudioPackage210", 32, L"Software\\Embarcadero\\BDS\\15.0", false, L"rtl210;vcl210;designide210"},
        {L"KestruneRADStudioPackage180", 32, L"Software\\Embarcadero\\BDS\\11.0", false, L"rtl180;vcl180;designide180"},
    };
    for (auto& r : rows)
        if (name == r.deliverable)
            return &r;
    return nullptr;
}

// {34B2E2D8-E36F-11D1-AB0E-00C04FB16FB3}, typed here rather than taken from
// the package's headers.
inline constexpr GUID kIID_IOTADebuggerNotifier = {
    0x34B2E2D8, 0xE36F, 0x11D1, {0xAB, 0x0E, 0x00, 0xC0, 0x4F, 0xB1, 0x6F, 0xB3}};

// The builds of this tree (set by the build).
std::vector<std::wstring> BuiltPackages();
// Test-name suffix for a build parameter: its name with every character that
// gtest does not accept turned into '_'.
std::string BuildTestName(const std::wstring& build);
struct BuildParamName {
    template <class Info>
    std::string operator()(const Info& info) const { return BuildTestName(info.param); }
};
std::wstring ExeDirectory();
std::vector<std::wstring> JournalWith(const std::vector<std::wstring>& prefixes);

// The tool window's part, played by the tests: a form implementing
// IKestruneForm whose destructor tells the extension it goes.
class TestForm : public System::TForm, public IKestruneForm {
public:
    TestForm(const wchar_t* name, IKestruneExtension** instance);
    ~TestForm() override;
    RAD_COMPONENT_IUNKNOWN
    System::TWinControl* KCALL GetWinControl() override { return this; }
    void KCALL OnPropertyChanged(const System::WideString& name) override;

    std::vector<System::WideString> Received;
    bool ThrowOnChange = false;
    bool ReadControlOnChange = false;
private:
    IKestruneExtension** FInstance;
};

class PackageTest : public ::testing::TestWithParam<std::wstring> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the build's key (both views are cleaned up afterwards).
    std::wstring Key() const { return FRow->registryKey; }
    void Load();
    void LoadAndInitialize() { Load(); FLoader->Initialize(); }
    IKestruneExtension* Instance() const { return *FInstancePtr; }
    IKestruneExtension** InstanceSlot() const { return FInstancePtr; }
    // Interfaces of the extension object by id (one reference each, released by the harness).
    void* Query(REFIID iid);
    TestForm* NewForm(const wchar_t* name);
    void DeleteForm(TestForm* form);
    void InstallControl(const KestruneControlStandIn::Options& options);

    const BuildRow* FRow = nullptr;
    std::unique_ptr<ScratchKeys> FKeys;
    std::unique_ptr<RadTestIde::TestIde> FIde;
    std::unique_ptr<RadTestIde::PackageLoader> FLoader;
    IKestruneExtension** FInstancePtr = nullptr;
    std::vector<TestForm*> FForms;
    std::vector<void*> FQueried;
};

} // namespace RadTests
