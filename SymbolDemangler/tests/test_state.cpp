// The decoders keep everything in the state they are given: separate states
// decode at the same time on separate threads without interfering, and the
// environment lookup is the one passed in.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "um_state.h"
#include "vector_table.h"
#include "vectors_data.h"

using namespace umtest;

namespace {

// Reports SHOW_TROUBLED_NAME as set with an empty value and every other name as unset; the static
// array keeps the returned pointer valid after the call.
char *troubledSet(const char *name)
{
    static char value[] = "";
    return std::strcmp(name, "SHOW_TROUBLED_NAME") == 0 ? value : nullptr;
}

// Reports every name as unset.
char *nothingSet(const char *) { return nullptr; }

// Runs one row on the given state; an empty string when it matches.
std::string runRow(UnmangleState *st, const Vector &v)
{
    // Sizes above 65536 get a one-byte buffer; the fill has no NUL, so text is read only for rows
    // that expect a write.
    std::vector<char> out(v.outputSize <= 65536 ? v.outputSize + 1 : 1, '\x7f');
    std::vector<char> q(out.size(), '\x7f'), b(out.size(), '\x7f');
    // The state and the lookup are both passed in, so this call touches no process-wide setting.
    UnmangleResult r = um_run(st, v.source.c_str(), out.data(), v.outputSize, q.data(), b.data(),
                              v.withArguments, v.pascalStyle,
                              v.troubledName ? troubledSet : nothingSet);
    if (r != v.result)
        return v.id + ": result";
    if (!v.textUntouched && v.text != out.data())
        return v.id + ": text " + out.data();
    if (!v.qualifierUntouched && v.qualifier != q.data())
        return v.id + ": qualifier";
    if (!v.baseUntouched && v.base != b.data())
        return v.id + ": base";
    return std::string();
}

} // namespace

TEST(State, SeparateStatesDecodeAtTheSameTime)
{
    const std::vector<Vector> rows = parseVectors(kVectorsTsv);
    const int threads = 4;
    std::vector<std::unique_ptr<UnmangleState>> states;
    std::vector<std::string> firstMismatch(threads);
    for (int t = 0; t < threads; ++t)
        states.emplace_back(new UnmangleState);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each thread uses its own state and writes only its own firstMismatch slot, which is read
        // again only after join; starting 31 rows apart per thread keeps the threads on different
        // rows, so thread 2 starts at row 62.
        workers.emplace_back([&, t] {
            for (int round = 0; round < 20 && firstMismatch[t].empty(); ++round)
                for (size_t i = 0; i < rows.size() && firstMismatch[t].empty(); ++i)
                    firstMismatch[t] = runRow(states[t].get(), rows[(i + t * 31) % rows.size()]);
        });
    }
    for (std::thread &w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ("", firstMismatch[t]) << "thread " << t;
}

TEST(State, TroubledNameComesFromTheGivenLookup)
{
    std::unique_ptr<UnmangleState> st(new UnmangleState);
    char out[128];
    // The same state runs twice with different lookups, so the marker text depends only on the
    // lookup given to that call.
    EXPECT_EQ(0x04000100u, um_run(st.get(), "@Foo@$vx", out, sizeof out, nullptr, nullptr, 0, 0,
                                  troubledSet));
    EXPECT_STREQ("Foo::{1386: @Foo@$vx}...", out);
    EXPECT_EQ(0x04000100u, um_run(st.get(), "@Foo@$vx", out, sizeof out, nullptr, nullptr, 0, 0,
                                  nothingSet));
    EXPECT_STREQ("Foo::{1386}...", out);
}
