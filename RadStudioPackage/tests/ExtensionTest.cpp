// The extension object in a loaded package: its interfaces and count, the
// host methods, the end of a debugged process, Init with the control wrapper.
// IDE-facing interfaces are called by position only.
#include "PackageHarness.h"

#include <RadStudio/ToolsAPI.hpp>

#include <gmock/gmock.h>

using namespace RadTests;
using RadTestIde::AddRefOf;
using RadTestIde::CallSlot;
using RadTestIde::QueryInterfaceOf;
using RadTestIde::ReleaseOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
namespace Control = KestruneControlStandIn;

namespace {

// {00000003-0000-0000-C000-000000000046}
const GUID kIID_IMarshal = {0x00000003, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// An identifier the extension has no use for, so the query must be turned down like the well-known
// identifiers below.
const GUID kIID_Other = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// The count seen through one AddRef/Release pair.
LONG CountOf(void* intf)
{
    // AddRef raises the count by one and Release brings it back down, returning the new count. The
    // value returned is therefore the count as it stood before the call, and the object is left
    // unchanged.
    AddRefOf(intf);
    return static_cast<LONG>(ReleaseOf(intf));
}

// The helpers call one entry of the object's method table by position. The host methods sit at
// slots 3 to 5, and the debugger notifier's process-destroyed entry sits at slot 8. Reordering an
// interface in the package moves these positions.
HRESULT ShowToolWindow(void* host) { return CallSlot<HRESULT>(host, 4); }
HRESULT PropertyChanged(void* host, BSTR name) { return CallSlot<HRESULT, BSTR>(host, 5, name); }
HRESULT OpenFileAtLine(void* host, BSTR name, LONG line) { return CallSlot<HRESULT, BSTR, LONG>(host, 3, name, line); }
// The process argument is passed as null.
void ProcessDestroyed(void* notifier) { CallSlot<void, void*>(notifier, 8, nullptr); }

class Extension : public PackageTest {
protected:
    void SetUp() override
    {
        // When the base setup has already failed fatally, the package is not loaded, so no test
        // body runs against a half-made harness.
        PackageTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadAndInitialize();
    }
    // Each query takes a reference that the harness keeps, so every call raises the instance's
    // count by one. The counts checked in the tests include these references.
    void* Host() { return Query(IID_IKestruneAxControlHost); }
    void* Notifier() { return Query(kIID_IOTADebuggerNotifier); }
};

// One interface identifier and whether the object must hand out a pointer for it.
struct QueryRow {
    const char* name;
    GUID iid;
    bool answered;
};

TEST_P(Extension, AnswersExactlyItsFourInterfaceIds)
{
    // Only four identifiers are answered. The rest are close relatives that must be refused: the
    // base and editor notifier interfaces, the control's own interfaces, the second versions of
    // the host and control interfaces, and marshalling.
    const QueryRow rows[] = {
        {"IUnknown", IID_IUnknown, true},
        {"IOTADebuggerNotifier", kIID_IOTADebuggerNotifier, true},
        {"IKestruneRADStudioHost", IID_IKestruneRADStudioHost, true},
        {"IKestruneAxControlHost", IID_IKestruneAxControlHost, true},
        {"IOTANotifier", ToolsAPI::IID_IOTANotifier, false},
        {"IOTAEditorNotifier", ToolsAPI::IID_IOTAEditorNotifier, false},
        {"IKestruneAxControl", IID_IKestruneAxControl, false},
        {"IKestruneAxControl2", Kestrune::Internal::IID_IKestruneAxControl2, false},
        {"IKestruneAxControlHost2", Kestrune::Internal::IID_IKestruneAxControlHost2, false},
        {"IMarshal", kIID_IMarshal, false},
        {"other", kIID_Other, false},
    };
    // Created (1) and held by KestruneExtensionInstance (2).
    ASSERT_EQ(CountOf(Instance()), 2);
    for (const QueryRow& r : rows) {
        SCOPED_TRACE(r.name);
        // The output is seeded with a non-null value, so a refusal is only seen when the object
        // actively writes null.
        void* out = reinterpret_cast<void*>(0x1234);
        HRESULT hr = QueryInterfaceOf(Instance(), r.iid, &out);
        if (r.answered) {
            // A successful query carries one new reference: the count goes from 2 to 3, and
            // releasing the returned pointer brings it back to 2.
            EXPECT_EQ(hr, S_OK);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(CountOf(Instance()), 3);
            EXPECT_EQ(ReleaseOf(out), 2u);
        } else {
            // This value is the same code that the other file calls kUnexpected's neighbour in
            // COM, the refusal code; the count must stay at 2, so nothing is leaked.
            EXPECT_EQ(hr, static_cast<HRESULT>(0x80004002));
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(CountOf(Instance()), 2);
        }
    }
}

TEST_P(Extension, OneIdentityAndOneCountForAllInterfaces)
{
    void* host = Host();
    void* notifier = Notifier();
    void* a = nullptr;
    void* b = nullptr;
    // Asking either interface for IUnknown must give the same pointer. That pointer is the
    // object's single identity.
    ASSERT_EQ(QueryInterfaceOf(host, IID_IUnknown, &a), S_OK);
    ASSERT_EQ(QueryInterfaceOf(notifier, IID_IUnknown, &b), S_OK);
    EXPECT_EQ(a, b);
    // Two harness references, a and b: 2 + 4.
    EXPECT_EQ(AddRefOf(a), 7u);
    // Releasing through the host pointer lowers the same count that was raised through a: 7
    // becomes 6, then 7 again through host, then 6 through a. All interfaces share one counter.
    EXPECT_EQ(ReleaseOf(host), 6u);
    EXPECT_EQ(AddRefOf(host), 7u);
    EXPECT_EQ(ReleaseOf(a), 6u);
    ReleaseOf(a);
    ReleaseOf(b);
    // After a and b are released, 4 remain: the creation reference, the instance variable, and the
    // two references the harness took through Host and Notifier.
    EXPECT_EQ(CountOf(Instance()), 4);
}

TEST_P(Extension, BeforeInitTheHostMethodsFailAndTheNotifierDoesNothing)
{
    void* host = Host();
    void* notifier = Notifier();
    // The journal is emptied so that only calls made by the requests below are checked.
    RadStandIn::ClearJournal();
    BSTR enabled = SysAllocString(L"Enabled");
    BSTR file = SysAllocString(L"Unit1.pas");
    // With no window yet, both host methods return the unexpected-failure code (kUnexpected in the
    // navigation tests).
    EXPECT_EQ(ShowToolWindow(host), static_cast<HRESULT>(0x8000FFFF));
    EXPECT_EQ(PropertyChanged(host, enabled), static_cast<HRESULT>(0x8000FFFF));
    // Line -1 makes the open request return at once with success, even without a window.
    EXPECT_EQ(OpenFileAtLine(host, file, -1), S_OK);
    EXPECT_EQ(Instance()->GetKestruneControl(), nullptr);
    ProcessDestroyed(notifier);
    SysFreeString(enabled);
    SysFreeString(file);
    // The prefix "T" matches every journal line of the platform classes, so an empty result means
    // no window or control was touched.
    EXPECT_THAT(JournalWith({L"T", L"control: "}), IsEmpty());
}

TEST_P(Extension, TheOtherNotifierSlotsReturnAtOnce)
{
    TestForm* form = NewForm(L"Form1");
    Instance()->Init(form);
    void* notifier = Notifier();
    RadStandIn::ClearJournal();
    // Slots 3 to 6 take no argument, and slots 7, 9 and 10 take one pointer. Slot 8 is left out
    // because it is the process-destroyed entry tested elsewhere.
    for (int slot = 3; slot <= 6; ++slot)
        CallSlot<void>(notifier, slot);
    CallSlot<void, void*>(notifier, 7, nullptr);
    CallSlot<void, void*>(notifier, 9, nullptr);
    CallSlot<void, void*>(notifier, 10, nullptr);
    EXPECT_THAT(JournalWith({L"T", L"control: "}), IsEmpty());
}

TEST_P(Extension, InitCreatesTheControlOnTheWindowAndHandsItTheHost)
{
    TestForm* form = NewForm(L"Form1");
    Instance()->Init(form);
    TKestruneControl* wrapper = Instance()->GetKestruneControl();
    ASSERT_NE(wrapper, nullptr);
    // The wrapper is owned by the tool window and placed in it, filling the client area at an
    // initial 800 by 600.
    EXPECT_EQ(wrapper->Owner(), form);
    EXPECT_EQ(wrapper->Parent(), form);
    EXPECT_EQ(wrapper->Align(), System::alClient);
    EXPECT_EQ(wrapper->Width(), 800);
    EXPECT_EQ(wrapper->Height(), 600);
    ASSERT_EQ(Control::Instances().size(), 1u);
    Control::Control* control = Control::Instances()[0];
    // The control was given the very pointer that the extension hands out for the host interface,
    // not a second object.
    EXPECT_EQ(static_cast<void*>(control->Host()), Host());
    // The control is created once, and the create call succeeded.
    EXPECT_THAT(JournalWith({L"TOleControl."}),
                ElementsAre(L"TOleControl.CreateInstance {9E35B0D8-4A1F-4C62-B7E9-08D4C3A1F56B} hr 0"));
    // Created, its automation object taken, its interface asked for once,
    // the host handed over; no events are asked for.
    EXPECT_THAT(Control::Log(), ElementsAre(L"Created", L"QueryInterface IUnknown", L"QueryInterface IDispatch",
                                            L"QueryInterface IKestruneAxControl", L"SetHost"));
    // Created, in the instance, and kept by the control (the harness holds one more).
    EXPECT_EQ(CountOf(Instance()), 4);
}

TEST_P(Extension, ReferencesOverALoad)
{
    void* unknown = nullptr;
    ASSERT_EQ(QueryInterfaceOf(Instance(), IID_IUnknown, &unknown), S_OK);
    ReleaseOf(unknown);   // kept without a reference, to look at after the unload
    // 2 references: the creation reference and the one held in KestruneExtensionInstance.
    EXPECT_EQ(CountOf(unknown), 2);
    TestForm* form = NewForm(L"Form1");
    Instance()->Init(form);
    // Init adds one reference, which the control keeps to its host.
    EXPECT_EQ(CountOf(unknown), 3);
    void* host = nullptr;
    QueryInterfaceOf(Instance(), IID_IKestruneAxControlHost, &host);
    BSTR name = SysAllocString(L"Enabled");
    ShowToolWindow(host);
    PropertyChanged(host, name);
    SysFreeString(name);
    ReleaseOf(host);
    // Showing the window and reporting a property change hold no reference past the call, so the
    // count is back to 3 once host is released.
    EXPECT_EQ(CountOf(unknown), 3);
    DeleteForm(form);     // the control goes and releases its host
    EXPECT_EQ(Control::Instances().size(), 0u);
    // Deleting the form frees the control, which gives back its host reference: 3 becomes 2.
    EXPECT_EQ(CountOf(unknown), 2);
    FLoader->Finalize();
    // Finalisation drops the instance variable's reference. The creation reference keeps the
    // object alive for clients such as the IDE that still hold it.
    EXPECT_EQ(CountOf(unknown), 1);
    // A client that takes and gives back one reference leaves it alive.
    EXPECT_EQ(AddRefOf(unknown), 2u);
    EXPECT_EQ(ReleaseOf(unknown), 1u);
    EXPECT_EQ(CountOf(unknown), 1);
}

TEST_P(Extension, ShowToolWindowIsTheControlLevelShow)
{
    TestForm* form = NewForm(L"Form1");
    Instance()->Init(form);
    RadStandIn::ClearJournal();
    // The host's show goes through the platform's control-level Show, which makes the form visible
    // and runs its DoShow.
    EXPECT_EQ(ShowToolWindow(Host()), S_OK);
    EXPECT_TRUE(form->Visible());
    EXPECT_THAT(JournalWith({L"TControl.", L"TCustomForm."}),
                ElementsAre(L"TControl.Show Form1", L"TCustomForm.DoShow Form1"));
}

TEST_P(Extension, PropertyChangedPassesEveryNameUnchanged)
{
    TestForm* form = NewForm(L"Form1");
    Instance()->Init(form);
    void* host = Host();
    // Names differ only in case, in a trailing space, or by being empty, and one carries an
    // embedded null. The embedded null is kept by giving the length, 8, explicitly. Each name must
    // reach the form exactly as sent.
    const std::wstring names[] = {L"Enabled", L"enabled", L"Enabled ", L"Foo", L"", std::wstring(L"Enab\0led", 8)};
    for (auto& n : names) {
        BSTR b = SysAllocStringLen(n.data(), static_cast<UINT>(n.size()));
        EXPECT_EQ(PropertyChanged(host, b), S_OK);
        SysFreeString(b);
    }
    // A null name arrives at the form as an empty string, which is why one more empty entry is
    // expected.
    EXPECT_EQ(PropertyChanged(host, nullptr), S_OK);
    std::vector<std::wstring> expected(std::begin(names), std::end(names));
    expected.push_back(L"");
    EXPECT_THAT(form->Received, ElementsAreArray(expected));
}

TEST_P(Extension, AnExceptionInTheWindowBecomesUnexpected)
{
    TestForm* form = NewForm(L"Form1");
    Instance()->Init(form);
    // The form raises on every change. The exception must not cross the interface and comes back
    // as the unexpected-failure code.
    form->ThrowOnChange = true;
    BSTR b = SysAllocString(L"Enabled");
    EXPECT_EQ(PropertyChanged(Host(), b), static_cast<HRESULT>(0x8000FFFF));
    // The name still reached the form before it raised.
    EXPECT_THAT(form->Received, ElementsAre(L"Enabled"));
    SysFreeString(b);
}

struct EnabledRow {
    const char* name;
    Control::GetEnabledReply reply;
    VARIANT_BOOL state;   // the control's state (GetEnabledReply::State)
    VARIANT_BOOL value;   // what it writes (GetEnabledReply::Value)
    bool shown;
};


TEST_P(Extension, ProcessDestroyedShowsTheWindowThenTheResultsOnlyWhenEnabled)
{
    // Any nonzero written value counts as enabled, as -2 shows. A written zero wins over a true
    // state. A failed read counts as not enabled even when the state is true.
    const EnabledRow rows[] = {
        {"TrueState", Control::GetEnabledReply::State, VARIANT_TRUE, 0, true},
        {"FalseState", Control::GetEnabledReply::State, VARIANT_FALSE, 0, false},
        {"WritesOne", Control::GetEnabledReply::Value, VARIANT_FALSE, 1, true},
        {"WritesMinusTwo", Control::GetEnabledReply::Value, VARIANT_FALSE, -2, true},
        {"WritesZero", Control::GetEnabledReply::Value, VARIANT_TRUE, 0, false},
        {"FailsWithoutWriting", Control::GetEnabledReply::FailWithoutWrite, VARIANT_TRUE, 0, false},
    };
    for (const EnabledRow& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row installs its own control options before creating a form. The form is deleted at
        // the end of the row, so the next Init starts without a window.
        Control::Options o;
        o.getEnabled = r.reply;
        o.initialEnabled = r.state;
        o.enabledValue = r.value;
        InstallControl(o);
        TestForm* form = NewForm(L"Form1");
        Instance()->Init(form);
        RadStandIn::ClearJournal();
        ProcessDestroyed(Notifier());
        auto seen = JournalWith({L"TControl.Show", L"control: get_Enabled", L"control: ShowResults"});
        if (r.shown) {
            // The order is required: the enabled flag is read first, then the window is shown,
            // then the results are shown.
            EXPECT_THAT(seen, ElementsAre(L"control: get_Enabled", L"TControl.Show Form1", L"control: ShowResults"));
            EXPECT_TRUE(form->Visible());
        } else {
            EXPECT_THAT(seen, ElementsAre(L"control: get_Enabled"));
            EXPECT_FALSE(form->Visible());
        }
        DeleteForm(form);
    }
}

// The IDE may keep the notifier past the unload (one the package could not
// remove). Once the units are finalised it reaches nothing, not even a
// window that is still there.
TEST_P(Extension, AfterTheFinalisationTheObjectReachesNoWindowLeftBehind)
{
    Control::Options o;
    o.initialEnabled = VARIANT_TRUE;
    InstallControl(o);
    TestForm* form = NewForm(L"Form1");
    Instance()->Init(form);
    void* notifier = Notifier();
    void* host = Host();
    // Finalisation runs while the form and control still exist. The calls below must find nothing
    // to reach.
    FLoader->Finalize();
    RadStandIn::ClearJournal();
    ProcessDestroyed(notifier);
    // The host method fails just as before Init, and the notifier call leaves the window hidden.
    EXPECT_EQ(ShowToolWindow(host), static_cast<HRESULT>(0x8000FFFF));
    EXPECT_FALSE(form->Visible());
    EXPECT_THAT(JournalWith({L"T", L"control: "}), IsEmpty());
}

TEST_P(Extension, ASecondInitReplacesWindowAndControl)
{
    TestForm* first = NewForm(L"Form1");
    // The first wrapper's pointer is kept to check that the second Init made a new one rather than
    // reusing it.
    Instance()->Init(first);
    TKestruneControl* firstWrapper = Instance()->GetKestruneControl();
    TestForm* second = NewForm(L"Form2");
    Instance()->Init(second);
    TKestruneControl* secondWrapper = Instance()->GetKestruneControl();
    EXPECT_NE(firstWrapper, secondWrapper);
    EXPECT_EQ(secondWrapper->Owner(), second);
    // The first wrapper is not freed by the second Init. It stays owned by the first form, and
    // both controls were handed the same host.
    EXPECT_EQ(firstWrapper->Owner(), first);
    ASSERT_EQ(Control::Instances().size(), 2u);
    EXPECT_EQ(static_cast<void*>(Control::Instances()[0]->Host()), Host());
    EXPECT_EQ(static_cast<void*>(Control::Instances()[1]->Host()), Host());
    EXPECT_THAT(JournalWith({L"control: SetHost"}), ElementsAre(L"control: SetHost", L"control: SetHost"));
    RadStandIn::ClearJournal();
    ShowToolWindow(Host());
    // After the second Init, showing reaches only the newest window.
    EXPECT_THAT(JournalWith({L"TControl.Show"}), ElementsAre(L"TControl.Show Form2"));
}

TEST_P(Extension, AWindowThatGoesIsForgotten)
{
    TestForm* form = NewForm(L"Form1");
    Instance()->Init(form);
    // Deleting the form that holds the control clears the extension's wrapper pointer. After that,
    // every host method behaves as before Init.
    DeleteForm(form);
    EXPECT_EQ(Instance()->GetKestruneControl(), nullptr);
    BSTR b = SysAllocString(L"Enabled");
    EXPECT_EQ(ShowToolWindow(Host()), static_cast<HRESULT>(0x8000FFFF));
    EXPECT_EQ(PropertyChanged(Host(), b), static_cast<HRESULT>(0x8000FFFF));
    SysFreeString(b);
    RadStandIn::ClearJournal();
    ProcessDestroyed(Notifier());
    EXPECT_THAT(JournalWith({L"T", L"control: "}), IsEmpty());
}

// A window that goes takes only what is its own: the held window, and the
// control when it is that window's.
TEST_P(Extension, AWindowThatGoesTakesOnlyItsOwnControl)
{
    // One name is shared by both scopes and freed once at the end.
    BSTR b = SysAllocString(L"Enabled");
    {
        SCOPED_TRACE("an earlier window goes");
        TestForm* first = NewForm(L"Form1");
        Instance()->Init(first);
        TestForm* second = NewForm(L"Form2");
        Instance()->Init(second);
        TKestruneControl* secondWrapper = Instance()->GetKestruneControl();
        // Deleting an older form must not clear the wrapper of the newer window that the extension
        // now holds.
        DeleteForm(first);
        EXPECT_EQ(Instance()->GetKestruneControl(), secondWrapper);
        RadStandIn::ClearJournal();
        EXPECT_EQ(ShowToolWindow(Host()), S_OK);
        EXPECT_THAT(JournalWith({L"TControl.Show"}), ElementsAre(L"TControl.Show Form2"));
        DeleteForm(second);
        EXPECT_EQ(Instance()->GetKestruneControl(), nullptr);
    }
    {
        SCOPED_TRACE("a second window whose control cannot be made");
        TestForm* first = NewForm(L"Form1");
        Instance()->Init(first);
        TKestruneControl* firstWrapper = Instance()->GetKestruneControl();
        Control::Options o;
        // The next control cannot be created because its class is not registered, so the second
        // Init raises before replacing anything.
        o.registerClass = false;
        InstallControl(o);
        TestForm* second = NewForm(L"Form2");
        EXPECT_THROW(Instance()->Init(second), System::EOleSysError);
        // Deleting the failed window must not take the first window's control with it.
        DeleteForm(second);
        // The first window and its control are the ones the host reaches.
        EXPECT_EQ(Instance()->GetKestruneControl(), firstWrapper);
        RadStandIn::ClearJournal();
        EXPECT_EQ(ShowToolWindow(Host()), S_OK);
        EXPECT_THAT(JournalWith({L"TControl.Show"}), ElementsAre(L"TControl.Show Form1"));
        EXPECT_EQ(PropertyChanged(Host(), b), S_OK);
        EXPECT_THAT(first->Received, ElementsAre(L"Enabled"));
        DeleteForm(first);
        EXPECT_EQ(Instance()->GetKestruneControl(), nullptr);
        EXPECT_EQ(ShowToolWindow(Host()), static_cast<HRESULT>(0x8000FFFF));
    }
    SysFreeString(b);
}

// The control wrapper over a session.
TEST_P(Extension, TheControlIsAskedForItsInterfaceOnceInASession)
{
    Control::Options o;
    o.initialEnabled = VARIANT_TRUE;
    InstallControl(o);
    TestForm* form = NewForm(L"Form1");
    // The form reads the control's interface on every property change, adding one more read per
    // loop.
    form->ReadControlOnChange = true;
    Instance()->Init(form);
    BSTR b = SysAllocString(L"Enabled");
    for (int i = 0; i < 3; ++i) {
        ProcessDestroyed(Notifier());
        PropertyChanged(Host(), b);
        // Enabled alternates false, true, false, writing through the same cached interface.
        Instance()->GetKestruneControl()->ControlInterface()->put_Enabled(i % 2 ? VARIANT_TRUE : VARIANT_FALSE);
    }
    SysFreeString(b);
    ASSERT_EQ(Control::Instances().size(), 1u);
    // One query across Init, three process ends, three changes and three writes: the wrapper keeps
    // the interface after its first successful query.
    EXPECT_EQ(Control::Instances()[0]->ControlInterfaceQueries(), 1);
    EXPECT_EQ(Instance()->GetKestruneControl()->ControlInterface().Get(),
              Instance()->GetKestruneControl()->ControlInterface().Get());
    EXPECT_EQ(Control::Instances()[0]->ControlInterfaceQueries(), 1);
}

TEST_P(Extension, AControlWithoutItsInterfaceRaisesOnEveryRead)
{
    Control::Options o;
    o.controlInterface = false;
    InstallControl(o);
    TestForm* form = NewForm(L"Form1");
    form->ReadControlOnChange = true;
    // The wrapper is made before the failing interface query, so Init raises with the wrapper in
    // place and no host handed over.
    EXPECT_THROW(Instance()->Init(form), System::EIntfCastError);
    // The wrapper exists; the host was never handed over.
    ASSERT_NE(Instance()->GetKestruneControl(), nullptr);
    EXPECT_THAT(JournalWith({L"control: SetHost"}), IsEmpty());
    // A process end lets the cast error escape the notifier, while a property change turns it into
    // the unexpected-failure code.
    EXPECT_THROW(ProcessDestroyed(Notifier()), System::EIntfCastError);
    EXPECT_THROW(ProcessDestroyed(Notifier()), System::EIntfCastError);
    BSTR b = SysAllocString(L"Enabled");
    EXPECT_EQ(PropertyChanged(Host(), b), static_cast<HRESULT>(0x8000FFFF));
    SysFreeString(b);
    ASSERT_EQ(Control::Instances().size(), 1u);
    // 4 queries: Init, two process ends and one property change. A failed query is not cached, so
    // every read asks again.
    EXPECT_EQ(Control::Instances()[0]->ControlInterfaceQueries(), 4);
}

TEST_P(Extension, AControlWithoutAutomationObjectRaises)
{
    Control::Options o;
    o.automation = false;
    InstallControl(o);
    TestForm* form = NewForm(L"Form1");
    // Without an automation object, Init fails with the same cast error before reaching SetHost.
    EXPECT_THROW(Instance()->Init(form), System::EIntfCastError);
    EXPECT_THAT(JournalWith({L"control: SetHost"}), IsEmpty());
}

TEST_P(Extension, AClassThatIsNotRegisteredRaisesAndLeavesNoWrapper)
{
    Control::Options o;
    o.registerClass = false;
    InstallControl(o);
    TestForm* form = NewForm(L"Form1");
    try {
        Instance()->Init(form);
        // Reached only if Init returns normally.
        ADD_FAILURE() << "Init did not raise";
    } catch (const System::EOleSysError& e) {
        // The error carries the class-not-registered code.
        EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
    }
    // Nothing is left behind: no wrapper, no component or child control on the form, and no
    // control instance created.
    EXPECT_EQ(Instance()->GetKestruneControl(), nullptr);
    EXPECT_EQ(form->ComponentCount(), 0);
    EXPECT_EQ(form->ControlCount(), 0);
    EXPECT_EQ(Control::CreatedCount(), 0);
}

// Every test runs once for each built package, and each instance is named after its build.
INSTANTIATE_TEST_SUITE_P(Builds, Extension, ::testing::ValuesIn(BuiltPackages()), BuildParamName());

} // namespace
