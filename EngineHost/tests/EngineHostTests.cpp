// The engine host programs as real processes against the stand-in engine:
// the entry each one calls, its four arguments (the command line exactly as
// the starter wrote it), and exit code 0 whatever the entry returns.
#include "KestruneSdkJournal.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace KestruneTesting;

namespace {

// One host program: the test-name suffix, the build's path to its executable, and the name its
// journal line starts with.
struct Host {
    const char* name;
    const char* path;
    const wchar_t* entry; // as the stand-in journals it
};

const Host kHosts[] = {
    {"DbgInfoProvider", KESTRUNE_DBGINFOPROVIDER_EXE, L"DbgInfoProviderW"},
    {"Debugger", KESTRUNE_DEBUGGER_EXE, L"KestruneDebuggerW"},
    {"AsyncSymbolsLoader", KESTRUNE_ASYNCSYMBOLSLOADER_EXE, L"AsyncSymbolsLoaderW"},
};

// {exe} stands for the program path.
const wchar_t* const kCommandLines[] = {
    L"\"{exe}\"",
    L"{exe}",
    L"\"{exe}\" /pid 42 \"C:\\Program Files\\Some Dir\\x.pdb\"  \"\" tail",
    L"\"{exe}\" \"quote \\\" inside\" \xE4\x20AC\xD83D\xDE00",
    L"\"{exe}\"   ",
};

// Values set in KESTRUNE_SDK_ENTRY_RESULT, one per run, as the entry's result; zero, positive,
// negative and hex values alike must leave the exit code 0.
const wchar_t* const kEntryResults[] = {L"0", L"1", L"-1", L"259", L"0xC0000005"};

class EngineHost : public ::testing::TestWithParam<Host> {
protected:
    static void SetUpTestSuite()
    {
        // Done once per suite: the SDK directory goes in front of the search path that the started
        // programs inherit.
        PrependToPath(KESTRUNE_SDK_DIR);
    }

    void SetUp() override
    {
        m_dir = MakeTempDirectory(L"kestrune engine host");
        ASSERT_FALSE(m_dir.empty());
        m_journal = m_dir + L"\\journal.bin";
        // Each child inherits this variable, so its journal lands in this test's own temporary
        // directory.
        SetEnvironmentVariableW(L"KESTRUNE_SDK_JOURNAL", m_journal.c_str());
    }

    void TearDown() override
    {
        SetEnvironmentVariableW(L"KESTRUNE_SDK_JOURNAL", nullptr);
        // Cleared so a later test runs with the entry's default result again.
        SetEnvironmentVariableW(L"KESTRUNE_SDK_ENTRY_RESULT", nullptr);
        RemoveTempDirectory(m_dir);
    }

    std::wstring CommandLine(const wchar_t* pattern) const
    {
        std::wstring line = pattern;
        const std::wstring exe = WindowsPath(GetParam().path);
        // Replaces the single {exe} each pattern holds: with the path C:\t\h.exe, "{exe}" x
        // becomes "C:\t\h.exe" x.
        line.replace(line.find(L"{exe}"), 5, exe);
        return line;
    }

    std::wstring m_dir;
    std::wstring m_journal;
};

TEST_P(EngineHost, HandsItsWholeCommandLineToTheEntry)
{
    for (const wchar_t* pattern : kCommandLines) {
        // A fresh journal per run, so only this run's line is compared.
        DeleteFileW(m_journal.c_str());
        const std::wstring commandLine = CommandLine(pattern);
        ProcessResult run = RunProcess(commandLine);
        ASSERT_TRUE(run.started) << run.createError;
        EXPECT_EQ(run.exitCode, 0u);
        // Entry name, the other three arguments as 0, then the command line byte for byte, quotes,
        // double spaces and trailing blanks included.
        const std::vector<std::wstring> expected = {std::wstring(GetParam().entry) + L" 0 0 0 " + commandLine};
        EXPECT_EQ(ReadJournal(m_journal), expected);
    }
}

TEST_P(EngineHost, ExitsWithZeroWhateverTheEntryReturns)
{
    const std::wstring commandLine = CommandLine(L"\"{exe}\" x");
    for (const wchar_t* result : kEntryResults) {
        DeleteFileW(m_journal.c_str());
        SetEnvironmentVariableW(L"KESTRUNE_SDK_ENTRY_RESULT", result);
        ProcessResult run = RunProcess(commandLine);
        ASSERT_TRUE(run.started) << run.createError;
        EXPECT_EQ(run.exitCode, 0u) << "entry returned " << result;
        // Exactly one line: the entry ran once, whatever it returned.
        EXPECT_EQ(ReadJournal(m_journal).size(), 1u) << "the entry is called once";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, EngineHost, ::testing::ValuesIn(kHosts),
                         [](const ::testing::TestParamInfo<Host>& info) { return std::string(info.param.name); });

} // namespace
