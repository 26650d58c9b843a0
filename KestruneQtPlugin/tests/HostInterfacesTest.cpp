// The four host interfaces: identity, file opening with the file dialog,
// options and theme colours, and calls from threads other than the main one.
#include "PluginHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <atomic>
#include <climits>
#include <thread>

using namespace Kestrune::Internal;
using Strings = std::vector<std::string>;

namespace {

// Four pointers to the same plug-in object, one per host interface; each cast adjusts to that
// base's subobject, so the addresses differ and each carries its own vtable.
struct Views {
    explicit Views(CKestrunePlugin* p)
        : host(static_cast<IKestruneAxControlHost*>(p)),
          host2(static_cast<IKestruneAxControlHost2*>(p)),
          host3(static_cast<IKestruneAxControlHost3*>(p)),
          theme(static_cast<IKestruneAxControlHostTheme*>(p))
    {
    }
    IKestruneAxControlHost* host;
    IKestruneAxControlHost2* host2;
    IKestruneAxControlHost3* host3;
    IKestruneAxControlHostTheme* theme;
    // Each view as IUnknown, so tests call QueryInterface, AddRef and Release through every
    // vtable.
    std::vector<IUnknown*> all() const { return {host, host2, host3, theme}; }
};

// A non-null value written into out parameters beforehand, so a test sees whether the call
// overwrote it with the right pointer or with null.
void* const kGarbage = reinterpret_cast<void*>(uintptr_t(0x5A5A5A5A));

} // namespace

TEST(HostIdentity, QueryInterfaceFromEveryView)
{
    PluginHarness h;
    h.create();
    const Views v(h.plugin);
    // Differs from the host's IID in one bit of its last byte, so a match must compare all sixteen
    // bytes.
    IID offByOne = IID_IKestruneAxControlHost;
    offByOne.Data4[7] ^= 0x01;
    const IID random = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Row {
        const char* name;
        const IID* iid;
        void* expected; // null: E_NOINTERFACE
    };
    const Row rows[] = {
        {"IUnknown", &IID_IUnknown, v.host},
        {"IKestruneAxControlHost", &IID_IKestruneAxControlHost, v.host},
        {"IKestruneAxControlHost2", &IID_IKestruneAxControlHost2, v.host2},
        {"IKestruneAxControlHost3", &IID_IKestruneAxControlHost3, v.host3},
        {"IKestruneAxControlHostTheme", &IID_IKestruneAxControlHostTheme, v.theme},
        {"IKestruneAxControl", &IID_IKestruneAxControl, nullptr},
        {"IKestruneAxControl2", &IID_IKestruneAxControl2, nullptr},
        {"IKestruneRADStudioHost", &IID_IKestruneRADStudioHost, nullptr},
        {"host IID with its last byte changed", &offByOne, nullptr},
        {"random", &random, nullptr},
    };
    // Every view must answer alike: COM needs one identity, so IUnknown from any view is the
    // IKestruneAxControlHost pointer.
    for (IUnknown* from : v.all()) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            void* out = kGarbage;
            // QueryInterface nulls the out pointer before looking at the IID, so a refused IID
            // leaves null, not kGarbage.
            EXPECT_EQ(from->QueryInterface(*row.iid, &out), row.expected ? S_OK : E_NOINTERFACE);
            EXPECT_EQ(out, row.expected);
        }
        // A null out pointer is refused with E_POINTER before any IID is looked at.
        EXPECT_EQ(from->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
        // AddRef and Release count nothing: a hundred pairs all return 1 and the object is never
        // freed by a release.
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(from->AddRef(), 1u);
            EXPECT_EQ(from->Release(), 1u);
        }
    }
}

TEST(HostIdentity, MarshalerAnswersForIMarshal)
{
    PluginHarness h;
    h.create();
    const Views v(h.plugin);
    for (IUnknown* from : v.all()) {
        void* marshal = nullptr;
        ASSERT_EQ(from->QueryInterface(IID_IMarshal, &marshal), S_OK);
        ASSERT_NE(marshal, nullptr);
        // The marshaler is a separate object aggregated with the plug-in as its outer unknown, so
        // its IUnknown leads back to the host view.
        EXPECT_NE(marshal, static_cast<void*>(v.host)) << "the marshaler's own object";
        void* identity = nullptr;
        EXPECT_EQ(static_cast<IUnknown*>(marshal)->QueryInterface(IID_IUnknown, &identity), S_OK);
        EXPECT_EQ(identity, v.host);
        static_cast<IUnknown*>(marshal)->Release();
    }
}

TEST(HostIdentity, NoMarshalerWhenItsCreationFailed)
{
    // With the marshaler's creation made to fail, m_freeThreadedMarshaler stays null and IMarshal
    // is refused, while initialisation still succeeds.
    ComStandIn::setFreeThreadedMarshalerFails(true);
    PluginHarness h;
    h.create();
    void* out = kGarbage;
    EXPECT_EQ(h.plugin->QueryInterface(IID_IMarshal, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_TRUE(h.initialize()) << "the plug-in works without it";
}

class OpenFileAtLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // An existing file, an existing one whose name holds a character outside the basic plane
        // (a surrogate pair in UTF-16), a directory, and a name never created.
        existing = dir.filePath(QStringLiteral("main.cpp"));
        unicode = dir.filePath(QString::fromUtf16(u"t\u00EBst_\U0001D11E.cpp"));
        for (const QString& name : {existing, unicode}) {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        missing = dir.filePath(QStringLiteral("missing.cpp"));
        h.create();
        ASSERT_TRUE(h.initialize());
        // Cleared so each test counts only its own editor requests.
        QtCreatorStandIn::clearOpenRequests();
    }

    // An explicit length keeps any embedded NUL inside the BSTR, and the string is freed right
    // after the call, as a COM caller does.
    HRESULT open(const QString& name, LONG line)
    {
        BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(name.utf16()), UINT(name.size()));
        const HRESULT hr = h.plugin->OpenFileAtLine(b, line);
        SysFreeString(b);
        return hr;
    }

    QTemporaryDir dir;
    QString existing, unicode, missing;
    PluginHarness h;
};

TEST_F(OpenFileAtLine, ExistingNamesGoToTheEditorUnchanged)
{
    struct Row {
        QString name;
        LONG line;
    };
    // A directory and extreme lines pass as well: openFileAtLine only checks that
    // GetFileAttributesW finds the path, and the line goes to the editor unchanged.
    const Row rows[] = {{existing, 120}, {unicode, 7}, {dir.filePath(QStringLiteral("sub")), 1},
                        {existing, -1},  {existing, 0}, {existing, INT_MAX}, {existing, INT_MIN}};
    bool dialogOpened = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString() + " line " + std::to_string(row.line));
        QtCreatorStandIn::clearOpenRequests();
        // Armed for each row; a dialog that opens is rejected and the flag fails the test.
        scriptNextFileDialog([&](QFileDialog* d) {
            dialogOpened = true;
            d->reject();
        });
        EXPECT_EQ(open(row.name, row.line), S_OK);
        const QList<QtCreatorStandIn::OpenRequest> requests = QtCreatorStandIn::openRequests();
        ASSERT_EQ(requests.size(), 1);
        const QtCreatorStandIn::OpenRequest& r = requests[0];
        EXPECT_EQ(r.fileName, row.name);
        EXPECT_EQ(r.fileName.toStdU16String(), row.name.toStdU16String());
        EXPECT_EQ(r.line, row.line);
        EXPECT_EQ(r.column, 0);
        EXPECT_TRUE(r.editorId.isEmpty());
        EXPECT_EQ(r.flags, 0);
        EXPECT_FALSE(r.newEditorRequested);
        // Which openEditorAt form ran follows KESTRUNE_HOST_EDITOR_LINK, set from version 7.0 on.
        EXPECT_EQ(r.linkForm, KESTRUNE_QTC_VERSION >= 70000);
    }
    // Queued work runs before the check, so a dialog opened later would be caught too.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogOpened);
}

TEST_F(OpenFileAtLine, EditorFailureStillAnswersOk)
{
    // openEditorAtLine ignores the editor's result, so a failed open still answers S_OK.
    QtCreatorStandIn::setOpenEditorSucceeds(false);
    EXPECT_EQ(open(existing, 3), S_OK);
    EXPECT_EQ(QtCreatorStandIn::openRequests().size(), 1);
}

TEST_F(OpenFileAtLine, MissingFileAsksTheUser)
{
    struct Row {
        const char* name;
        bool nullBstr;
        QString requested;
        QString answer; // null: cancel
        HRESULT result;
    };
    // Every name is one GetFileAttributesW cannot find: a missing path, a null BSTR (textOf makes
    // it empty) and an empty one, so the dialog opens; a null answer cancels and gives S_FALSE.
    const Row rows[] = {
        {"cancelled", false, missing, QString(), S_FALSE},
        {"chosen", false, missing, existing, S_OK},
        {"null name, cancelled", true, QString(), QString(), S_FALSE},
        {"empty name, chosen", false, QString(QLatin1String("")), unicode, S_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QtCreatorStandIn::clearOpenRequests();
        bool seen = false;
        scriptNextFileDialog([&](QFileDialog* d) {
            seen = true;
            // getOpenFileName gets no parent, caption, directory or filter, so the requested name
            // is never offered to the user.
            EXPECT_EQ(d->parentWidget(), nullptr);
            EXPECT_TRUE(d->nameFilters().isEmpty() || d->nameFilters() == QStringList{QStringLiteral("All Files (*)")});
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(edit->text().isEmpty()) << "the requested name is not shown";
            answerFileDialog(d, row.answer);
        });
        HRESULT hr;
        if (row.nullBstr)
            hr = h.plugin->OpenFileAtLine(nullptr, 42);
        else
            hr = open(row.requested, 42);
        // The dialog runs modally inside the call on this thread, so it has been answered by the
        // time OpenFileAtLine returns.
        EXPECT_TRUE(seen);
        EXPECT_EQ(hr, row.result);
        const QList<QtCreatorStandIn::OpenRequest> requests = QtCreatorStandIn::openRequests();
        if (row.answer.isNull()) {
            EXPECT_TRUE(requests.isEmpty());
        } else {
            ASSERT_EQ(requests.size(), 1);
            EXPECT_EQ(requests[0].fileName, row.answer);
            EXPECT_EQ(requests[0].line, 42);
        }
    }
}

TEST_F(OpenFileAtLine, EmbeddedNulEndsTheName)
{
    // The BSTR's length covers the NUL and the junk; textOf stops at the NUL, so the editor gets
    // the existing file's name alone.
    const QString withNul = existing + QChar(0) + QStringLiteral("junk");
    EXPECT_EQ(open(withNul, 5), S_OK);
    ASSERT_EQ(QtCreatorStandIn::openRequests().size(), 1);
    EXPECT_EQ(QtCreatorStandIn::openRequests()[0].fileName, existing);
}

TEST(HostOptions, UseVSColorSchemeInAnyCase)
{
    struct Row {
        const OLECHAR* name;
        bool served;
    };
    // lstrcmpiW matches the name in any letter case but only in full: a trailing X, a missing last
    // letter, a leading space, an empty string or null all get S_FALSE.
    const Row rows[] = {
        {OLESTR("UseVSColorScheme"), true},   {OLESTR("usevscolorscheme"), true},
        {OLESTR("USEVSCOLORSCHEME"), true},   {OLESTR("uSEvsCOLORscheme"), true},
        {OLESTR("UseVSColorSchemeX"), false}, {OLESTR("UseVSColorSchem"), false},
        {OLESTR(""), false},                  {OLESTR(" UseVSColorScheme"), false},
        {nullptr, false},
    };
    for (bool withTheme : {true, false}) {
        PluginHarness h;
        // With no host theme, initialize stores null and the option reads VARIANT_FALSE.
        if (!withTheme)
            Utils::setCreatorTheme(nullptr);
        h.create();
        ASSERT_TRUE(h.initialize());
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name ? QString::fromUtf16(row.name).toStdString() : "(null)");
            VARIANT sentinel;
            // Every byte starts as 0xC3, so bytes the call wrote can be told from untouched ones.
            std::memset(&sentinel, 0xC3, sizeof sentinel);
            VARIANT value = sentinel;
            // GetOption ignores its first argument, so any value will do.
            const HRESULT hr = h.plugin->GetOption(ULONG_PTR(0xDEADBEEF), row.name, &value);
            if (!row.served) {
                EXPECT_EQ(hr, S_FALSE);
                EXPECT_EQ(std::memcmp(&value, &sentinel, sizeof value), 0) << "untouched";
                continue;
            }
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(value.vt, VT_BOOL);
            EXPECT_EQ(value.boolVal, withTheme ? VARIANT_TRUE : VARIANT_FALSE);
            // Only the type word and the boolean are written.
            EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&value) + 2, reinterpret_cast<char*>(&sentinel) + 2, 6), 0);
            // Bytes 8 and 9 hold boolVal; everything from byte 10 to the end must be untouched as
            // well.
            EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&value) + 10, reinterpret_cast<char*>(&sentinel) + 10,
                                  sizeof value - 10),
                      0);
        }
        // The value pointer is checked only once the name matched, so the right name with a null
        // value gives E_POINTER.
        EXPECT_EQ(h.plugin->GetOption(0, OLESTR("UseVSColorScheme"), nullptr), E_POINTER);
    }
}

namespace {

// The host's colour role behind each index, per host version.
std::vector<int> expectedRoles()
{
    // Takes the first column whose start the build's version reaches; columns run newest first, so
    // 165000 gets the 160001 column. Below 40300 the list is empty and the size check in the
    // colour test fails.
    const int v = KESTRUNE_QTC_VERSION;
    struct Column {
        int from;
        std::vector<int> roles;
    };
    // index:            0   1   2  3   4    5   6  7  8   9  10  11 12   13 14   15  16  17  18  19
    const Column columns[] = {
        {180000, {2, 50, 43, 2, 50, 402, 50, 2, 2, 50, 50, 50, 2, 402, 1, 402, 61, 43, 22, 23}},
        {170001, {2, 50, 43, 2, 50, 400, 50, 2, 2, 50, 50, 50, 2, 400, 1, 400, 61, 43, 22, 23}},
        {160001, {2, 50, 43, 2, 50, 370, 50, 2, 2, 50, 50, 50, 2, 370, 1, 370, 61, 43, 22, 23}},
        {150000, {2, 50, 43, 2, 50, 368, 50, 2, 2, 50, 50, 50, 2, 368, 1, 368, 61, 43, 22, 23}},
        {110000, {3, 72, 60, 3, 72, 0, 72, 3, 3, 72, 72, 72, 3, 0, 2, 0, 83, 60, 35, 36}},
        {70000, {3, 73, 61, 3, 73, 0, 73, 3, 3, 73, 73, 73, 3, 0, 2, 0, 84, 61, 36, 37}},
        {50000, {3, 74, 61, 3, 74, 0, 74, 3, 3, 74, 74, 74, 3, 0, 2, 0, 85, 61, 36, 37}},
        {40300, {3, 73, 60, 3, 73, 0, 73, 3, 3, 73, 73, 73, 3, 0, 2, 0, 84, 60, 35, 36}},
    };
    for (const Column& c : columns)
        if (v >= c.from)
            return c.roles;
    return {};
}

} // namespace

TEST(HostTheme, ColourOfEveryIndexInThisHostsColumn)
{
    PluginHarness h;
    h.create();
    ASSERT_TRUE(h.initialize());
    const std::vector<int> roles = expectedRoles();
    // Twenty roles, one per index GetColor accepts; 20 and above are refused.
    ASSERT_EQ(roles.size(), 20u);
    for (UINT i = 0; i < 20; ++i) {
        COLORREF color = 0xFFFFFFFF;
        EXPECT_EQ(h.plugin->GetColor(i, &color), S_OK) << i;
        EXPECT_EQ(color, expectedColorOfRole(roles[i])) << "index " << i;
        // RGB leaves the top byte zero, so the colour's alpha never reaches the COLORREF.
        EXPECT_EQ(color >> 24, 0u);
    }
    // Indices 5, 13 and 15 share one role in every column, so their colours must be equal.
    COLORREF a = 0, b = 0, c = 0;
    h.plugin->GetColor(5, &a);
    h.plugin->GetColor(13, &b);
    h.plugin->GetColor(15, &c);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, c);
}

TEST(HostTheme, PackingAndRefusals)
{
    PluginHarness h;
    // Every role gets the same colour with alpha 0x80, so only the packing is tested.
    h.theme.setColorFunction([](int) { return QColor(0x12, 0x34, 0x56, 0x80); });
    h.create();
    COLORREF color = 7;
    // Before initialize the theme pointer is null, so GetColor refuses and leaves the output
    // alone.
    EXPECT_EQ(h.plugin->GetColor(0, &color), E_UNEXPECTED) << "no theme before initialize";
    EXPECT_EQ(color, 7u);
    ASSERT_TRUE(h.initialize());
    EXPECT_EQ(h.plugin->GetColor(3, &color), S_OK);
    // RGB puts red in the low byte: 0x12, 0x34, 0x56 become 0x00563412, with the alpha dropped.
    EXPECT_EQ(color, 0x00563412u);
    // The index is compared unsigned against the twenty-entry table before the theme is read, so
    // 0xFFFFFFFF is out of range rather than negative.
    for (UINT index : {20u, 21u, 0xFFFFFFFFu}) {
        color = 7;
        EXPECT_EQ(h.plugin->GetColor(index, &color), E_INVALIDARG) << index;
        EXPECT_EQ(color, 7u);
    }
    // A null output is refused before the index or the theme are looked at.
    EXPECT_EQ(h.plugin->GetColor(0, nullptr), E_POINTER);

    IKestruneAxControlHostTheme* theme = nullptr;
    // GetHostTheme goes through QueryInterface, so it hands out the theme view and refuses a null
    // pointer with E_POINTER.
    EXPECT_EQ(h.plugin->GetHostTheme(&theme), S_OK);
    EXPECT_EQ(theme, static_cast<IKestruneAxControlHostTheme*>(h.plugin));
    EXPECT_EQ(h.plugin->GetHostTheme(nullptr), E_POINTER);
}

TEST(HostTheme, NoThemeInTheHost)
{
    PluginHarness h;
    // initialize stores the null theme, so colours stay refused after it.
    Utils::setCreatorTheme(nullptr);
    h.create();
    ASSERT_TRUE(h.initialize());
    COLORREF color = 7;
    EXPECT_EQ(h.plugin->GetColor(1, &color), E_UNEXPECTED);
    EXPECT_EQ(color, 7u);
}

// The control has its host from the constructor on, so its threads may read
// the theme while initialize sets it. Each answer is the one without a theme
// or the one with it, and once a reader saw the theme it keeps seeing it.
// (A race on the field itself shows under a thread sanitizer.)
TEST(HostThemeThreads, ReadWhileInitializeSetsIt)
{
    PluginHarness h;
    h.create();
    const COLORREF expected = expectedColorOfRole(expectedRoles()[16]);
    std::atomic<bool> initialised{false};
    std::atomic<int> wrong{0};
    auto reader = [&] {
        bool seen = false;
        for (;;) {
            // Read before the calls: when true, initialize has finished and this pass must see the
            // theme.
            const bool done = initialised.load();
            VARIANT value;
            VariantInit(&value);
            if (h.plugin->GetOption(0, OLESTR("UseVSColorScheme"), &value) != S_OK)
                ++wrong;
            COLORREF color = 0;
            const HRESULT hr = h.plugin->GetColor(16, &color);
            // The option is true exactly when m_theme was non-null at GetOption's read.
            const bool set = value.boolVal == VARIANT_TRUE;
            // A colour is either the expected one or refused with E_UNEXPECTED; anything else is
            // wrong.
            if (hr == S_OK ? color != expected : hr != E_UNEXPECTED)
                ++wrong;
            // Once the theme was seen, seen now, or initialize is done, both calls must succeed: a
            // false option after a true one, or a refused colour after a true option, counts as
            // wrong.
            if ((seen || set || done) && !(set && hr == S_OK))
                ++wrong;
            seen = seen || set;
            // One full pass runs after initialised turns true, then the loop ends.
            if (done)
                break;
        }
    };
    // Both readers start before initialize, so their first reads can come before the theme is
    // stored.
    std::thread first(reader), second(reader);
    const bool ok = h.initialize();
    initialised = true;
    first.join();
    second.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(wrong.load(), 0);
}

// Calls from a thread that is not Qt's: the work that touches the user
// interface happens on the main thread, the rest is answered at once.
class HostThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mainThread = std::this_thread::get_id();
        ASSERT_TRUE(dir.isValid());
        existing = dir.filePath(QStringLiteral("worker.cpp"));
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        h.create();
        ASSERT_TRUE(h.initialize());
        // Makes the control report itself enabled, which processFinished needs before it shows
        // results.
        h.script->enabled = true;
        h.script->clearCalls();
        QtCreatorStandIn::clearOpenRequests();
    }

    // A plain std::thread is not the plug-in's thread, so runOnMainThread posts the work instead
    // of running it.
    void onWorker(const std::function<void()>& work)
    {
        std::thread worker(work);
        worker.join(); // the main thread blocks here: no hand-over may wait for it
    }

    // Every recorded control call must carry the main thread's id.
    bool allOnMainThread() const
    {
        for (const KestruneStandIn::ControlCall& c : h.script->calls())
            if (c.thread != mainThread)
                return false;
        return true;
    }

    std::thread::id mainThread;
    QTemporaryDir dir;
    QString existing;
    PluginHarness h;
};

TEST_F(HostThreads, OpenFileAtLineOpensOnTheMainThreadAfterTheStringIsFreed)
{
    HRESULT hr = E_FAIL;
    onWorker([&] {
        BSTR name = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(existing.utf16()), UINT(existing.size()));
        // OpenFileAtLine copies the name before it queues the work, so the freed BSTR never
        // reaches the main thread.
        hr = h.plugin->OpenFileAtLine(name, 77);
        SysFreeString(name); // poisons the text
    });
    EXPECT_EQ(hr, S_OK);
    // The open happens only once the posted work is delivered on this thread.
    ASSERT_TRUE(waitUntil([] { return !QtCreatorStandIn::openRequests().isEmpty(); }));
    const QtCreatorStandIn::OpenRequest r = QtCreatorStandIn::openRequests()[0];
    EXPECT_EQ(r.fileName, existing);
    EXPECT_EQ(r.line, 77);
    EXPECT_EQ(r.thread, QThread::currentThread());
}

TEST_F(HostThreads, MissingFileDialogRunsOnTheMainThread)
{
    bool seenOnMain = false;
    scriptNextFileDialog([&](QFileDialog* d) {
        seenOnMain = std::this_thread::get_id() == mainThread && d->thread() == QThread::currentThread();
        d->reject();
    });
    HRESULT hr = E_FAIL;
    onWorker([&] {
        BSTR name = SysAllocString(OLESTR("/no/such/kestrune/file.cpp"));
        hr = h.plugin->OpenFileAtLine(name, 1);
        SysFreeString(name);
    });
    EXPECT_EQ(hr, S_OK) << "queued: the dialog's outcome is not known on the worker";
    ASSERT_TRUE(waitUntil([&] { return seenOnMain; }));
    // The dialog was rejected, so no editor request follows.
    EXPECT_TRUE(QtCreatorStandIn::openRequests().isEmpty());
}

TEST_F(HostThreads, UserInterfaceWorkMovesToTheMainThread)
{
    HRESULT show = E_FAIL, changed = E_FAIL, finished = E_FAIL;
    onWorker([&] {
        show = h.plugin->ShowToolWindow();
        BSTR name = SysAllocString(OLESTR("Enabled"));
        changed = h.plugin->PropertyChanged(name);
        SysFreeString(name);
        finished = h.plugin->OnProcessFinished();
    });
    EXPECT_EQ(show, S_OK);
    EXPECT_EQ(changed, S_OK);
    EXPECT_EQ(finished, S_OK);
    EXPECT_TRUE(h.log().empty()) << "nothing ran on the worker";
    ASSERT_TRUE(waitUntil([&] { return h.log().size() >= 5; }));
    // In posting order: ShowToolWindow's showPage, updateEnableDisable's get_Enabled, then
    // processFinished's get_Enabled, showPage and ShowResults.
    EXPECT_EQ(h.log(), (Strings{"showPage(3)", "get_Enabled", "get_Enabled", "showPage(3)", "ShowResults"}));
    EXPECT_TRUE(allOnMainThread());
    EXPECT_EQ(h.lastShowPageThread, QThread::currentThread());
    // The control reports itself enabled, so updateEnableDisable shows Disable and hides Enable.
    EXPECT_TRUE(h.action("Kestrune.Disable")->isVisible());
}

TEST_F(HostThreads, OtherMethodsAnswerOnTheCallingThread)
{
    struct Answers {
        HRESULT qi = E_FAIL, option = E_FAIL, color = E_FAIL, theme = E_FAIL, started = E_FAIL;
        void* view = nullptr;
        VARIANT value;
        COLORREF colorValue = 0;
    } a;
    // None of these methods posts work, so every answer is complete when the worker returns.
    onWorker([&] {
        a.qi = h.plugin->QueryInterface(IID_IKestruneAxControlHost3, &a.view);
        VariantInit(&a.value);
        a.option = h.plugin->GetOption(0, OLESTR("UseVSColorScheme"), &a.value);
        a.color = h.plugin->GetColor(16, &a.colorValue);
        IKestruneAxControlHostTheme* theme = nullptr;
        a.theme = h.plugin->GetHostTheme(&theme);
        a.started = h.plugin->OnProcessStarted();
    });
    // Checked before any event has been processed.
    EXPECT_EQ(a.qi, S_OK);
    EXPECT_EQ(a.view, static_cast<IKestruneAxControlHost3*>(h.plugin));
    EXPECT_EQ(a.option, S_OK);
    // initialize stored the host's theme, so the option reads true from the worker as well.
    EXPECT_EQ(a.value.boolVal, VARIANT_TRUE);
    EXPECT_EQ(a.color, S_OK);
    EXPECT_EQ(a.colorValue, expectedColorOfRole(expectedRoles()[16]));
    EXPECT_EQ(a.theme, S_OK);
    EXPECT_EQ(a.started, S_OK);
    EXPECT_TRUE(h.log().empty());
}

TEST_F(HostThreads, QueuedWorkIsDroppedWithThePlugin)
{
    onWorker([&] {
        h.plugin->ShowToolWindow();
        h.plugin->OnProcessFinished();
        BSTR name = SysAllocString(OLESTR("Enabled"));
        h.plugin->PropertyChanged(name);
        SysFreeString(name);
    });
    // The three posted calls are still queued when the plug-in goes; Qt removes posted events for
    // a deleted object, and customEvent drops any delivered during the destructor.
    h.destroyPlugin();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Any of these entries would mean queued work ran after the destruction.
    for (const std::string& m : h.log())
        EXPECT_TRUE(m != "ShowResults" && m != "get_Enabled" && m != "showPage(3)") << m;
}

namespace {

// As the control calls: by vtable position, the object pointer first.
template <typename R, typename... Args>
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
R callSlot(void* itf, int slot, Args... args)
{
    using Fn = R (*)(void*, Args...);
    // The first word of an interface pointer is its vtable; slots 0 to 2 are IUnknown's
    // QueryInterface, AddRef and Release, so each interface's own methods start at 3.
    return (*static_cast<Fn**>(itf))[slot](itf, args...);
}

} // namespace

TEST(HostSlots, TheControlReachesEachMethodByPosition)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("slot.cpp"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    PluginHarness h;
    h.create();
    ASSERT_TRUE(h.initialize());
    const Views v(h.plugin);
    h.script->clearCalls();
    QtCreatorStandIn::clearOpenRequests();

    BSTR name = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(file.utf16()), UINT(file.size()));
    // First interface: slot 3 is OpenFileAtLine, 4 ShowToolWindow, 5 PropertyChanged.
    EXPECT_EQ(callSlot<HRESULT>(v.host, 3, name, LONG(9)), S_OK);
    SysFreeString(name);
    ASSERT_EQ(QtCreatorStandIn::openRequests().size(), 1);
    EXPECT_EQ(QtCreatorStandIn::openRequests()[0].line, 9);

    EXPECT_EQ(callSlot<HRESULT>(v.host, 4), S_OK);
    BSTR enabled = SysAllocString(OLESTR("Enabled"));
    EXPECT_EQ(callSlot<HRESULT>(v.host, 5, enabled), S_OK);
    SysFreeString(enabled);
    // On the main thread both ran at once: the pane was shown and Enabled was read.
    EXPECT_EQ(h.log(), (Strings{"showPage(3)", "get_Enabled"}));

    h.script->clearCalls();
    h.script->enabled = true;
    // Second interface: slot 3 is OnProcessStarted, which does nothing; slot 4 is
    // OnProcessFinished.
    EXPECT_EQ(callSlot<HRESULT>(v.host2, 3), S_OK);
    EXPECT_TRUE(h.log().empty());
    EXPECT_EQ(callSlot<HRESULT>(v.host2, 4), S_OK);
    EXPECT_EQ(h.log(), (Strings{"get_Enabled", "showPage(3)", "ShowResults"}));

    IKestruneAxControlHostTheme* theme = nullptr;
    // Third interface: slot 3 is GetHostTheme, slot 4 GetOption, here with a lower-case name that
    // still matches.
    EXPECT_EQ(callSlot<HRESULT>(v.host3, 3, &theme), S_OK);
    EXPECT_EQ(theme, v.theme);
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(callSlot<HRESULT>(v.host3, 4, ULONG_PTR(1), static_cast<LPCWSTR>(OLESTR("usevscolorscheme")), &value),
              S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);

    COLORREF color = 0;
    // The theme interface's GetColor sits at slot 3.
    EXPECT_EQ(callSlot<HRESULT>(v.theme, 3, UINT(14), &color), S_OK);
    EXPECT_EQ(color, expectedColorOfRole(expectedRoles()[14]));

    // Slots 0 to 2 of every view reach the shared QueryInterface, AddRef and Release.
    for (IUnknown* view : v.all()) {
        void* out = nullptr;
        EXPECT_EQ(callSlot<HRESULT>(view, 0, &IID_IUnknown, &out), S_OK);
        EXPECT_EQ(out, v.host);
        EXPECT_EQ(callSlot<ULONG>(view, 1), 1u);
        EXPECT_EQ(callSlot<ULONG>(view, 2), 1u);
    }
}
