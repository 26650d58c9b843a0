// unmangle as a caller sees it: the vector table, buffer discipline, the
// source left alone, no state carried between calls, bounded stack use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "unmangle_target.h"
#include "vector_table.h"
#include "vectors_data.h"

using namespace umtest;

namespace {

const std::vector<Vector> &vectors()
{
    // Parsed once on first use and shared by every test.
    static const std::vector<Vector> rows = parseVectors(kVectorsTsv);
    return rows;
}

// Different fills for the text and mark buffers, with kGuard bytes after each, show which bytes a
// call wrote and whether it wrote past the size it was given.
const unsigned char kOutFill = 0xA5;
const unsigned char kMarkFill = 0x5A;
const size_t kGuard = 32;

// An untouched flag stays true while every byte of the buffer still holds its fill; text is kept
// only when a NUL lies inside the buffer.
struct Outcome {
    UnmangleResult result = 0;
    bool outputUntouched = true;
    std::string text;
    bool qualifierUntouched = true;
    std::string qualifier;
    bool baseUntouched = true;
    std::string base;
    bool guardsIntact = true;
};

bool allBytes(const std::vector<char> &b, size_t from, size_t to, unsigned char v)
{
    // Checks the half-open range [from, to); an empty range gives true.
    for (size_t i = from; i < to; ++i)
        if (static_cast<unsigned char>(b[i]) != v)
            return false;
    return true;
}

// One call with guarded buffers: output of exactly outputSize bytes and the
// two mark buffers of outputSize bytes, each followed by guard bytes.
Outcome call(UnmangleFn fn, char *source, uint32_t outputSize, bool withArguments,
             bool pascalStyle)
{
    // A size above 65536 gets no buffer bytes, only guards, because such sizes are expected to be
    // refused; outputSize is still passed on as given.
    size_t size = outputSize <= 65536 ? outputSize : 0;
    std::vector<char> out(size + kGuard, static_cast<char>(kOutFill));
    std::vector<char> q(size + kGuard, static_cast<char>(kMarkFill));
    std::vector<char> b(size + kGuard, static_cast<char>(kMarkFill));
    Outcome o;
    o.result = fn(source, out.data(), outputSize, q.data(), b.data(), withArguments ? 1 : 0,
                  pascalStyle ? 1 : 0);
    o.guardsIntact = allBytes(out, size, size + kGuard, kOutFill) &&
                     allBytes(q, size, size + kGuard, kMarkFill) &&
                     allBytes(b, size, size + kGuard, kMarkFill);
    o.outputUntouched = allBytes(out, 0, size, kOutFill);
    // Reading as a C string only when a NUL lies inside keeps the read out of the guard bytes.
    if (!o.outputUntouched && std::memchr(out.data(), 0, size))
        o.text = out.data();
    o.qualifierUntouched = allBytes(q, 0, size, kMarkFill);
    if (!o.qualifierUntouched && std::memchr(q.data(), 0, size))
        o.qualifier = q.data();
    o.baseUntouched = allBytes(b, 0, size, kMarkFill);
    if (!o.baseUntouched && std::memchr(b.data(), 0, size))
        o.base = b.data();
    return o;
}

void expectRow(const Vector &v, const Outcome &o)
{
    SCOPED_TRACE(v.id + " " + v.source.substr(0, 60));
    EXPECT_TRUE(o.guardsIntact);
    EXPECT_EQ(v.result, o.result) << std::hex << "0x" << o.result;
    // A row either expects the output untouched or expects exactly its text; the mark buffers
    // follow the same rule.
    if (v.textUntouched) {
        EXPECT_TRUE(o.outputUntouched);
    } else {
        EXPECT_FALSE(o.outputUntouched);
        EXPECT_EQ(v.text, o.text);
    }
    EXPECT_EQ(v.qualifierUntouched, o.qualifierUntouched);
    if (!v.qualifierUntouched) {
        EXPECT_EQ(v.qualifier, o.qualifier);
    }
    EXPECT_EQ(v.baseUntouched, o.baseUntouched);
    if (!v.baseUntouched) {
        EXPECT_EQ(v.base, o.base);
    }
}

Outcome callRow(UnmangleFn fn, const Vector &v, char *source)
{
    // The troubled-name setting is process-wide, so it is set only around this call and cleared
    // after it, which leaves later rows unaffected.
    if (v.troubledName)
        setTroubledName("1");
    Outcome o = call(fn, source, v.outputSize, v.withArguments, v.pascalStyle);
    if (v.troubledName)
        setTroubledName(nullptr);
    return o;
}

void runRow(UnmangleFn fn, const Vector &v)
{
    // Each call gets a fresh writable copy with its NUL.
    std::vector<char> src(v.source.begin(), v.source.end());
    src.push_back('\0');
    expectRow(v, callRow(fn, v, src.data()));
}

} // namespace

TEST(Vectors, EveryRowThroughTheExport)
{
    ASSERT_NE(exportByName(), nullptr);
    setTroubledName(nullptr);
    // Fails if the table parsed too few rows.
    ASSERT_GT(vectors().size(), 100u);
    for (const Vector &v : vectors())
        runRow(exportByName(), v);
}

TEST(Vectors, EveryRowWithTheSourceInAReadOnlyPage)
{
    setTroubledName(nullptr);
    for (const Vector &v : vectors()) {
        // The source sits in a read-only page, so the call can only read it, and its text must
        // read the same afterwards.
        ReadOnlySource src(v.source);
        expectRow(v, callRow(exportByName(), v, src.text()));
        EXPECT_EQ(v.source, std::string(src.text())) << v.id;
    }
}

// The static state is set up per call: any order of calls gives the same
// outcome as each call on its own (the rows alternate flags, failures,
// limits, overflows and modifiers).
TEST(Vectors, NoStateCarriesOverBetweenCalls)
{
    setTroubledName(nullptr);
    std::vector<Vector> rows = vectors();
    // Reversed order first, then each row followed by row i*7919 modulo the size; with 200 rows,
    // row 1 is followed by row 119.
    std::reverse(rows.begin(), rows.end());
    for (const Vector &v : rows)
        runRow(exportByName(), v);
    for (size_t i = 0; i < rows.size(); ++i) {
        runRow(exportByName(), rows[i]);
        runRow(exportByName(), rows[(i * 7919) % rows.size()]);
    }
}

TEST(Sequences, ModifierTextDoesNotReachTheNextName)
{
    char withModifier[] = "@Foo@0$bctr$qv";
    char without[] = "@Foo@$bctr$qv";
    char plain[] = "@Foo@bar";
    // Order matters: the call with the '0' modifier runs first, and the two calls after it must
    // show none of its "(huge)" text.
    Outcome a = call(exportByName(), withModifier, 64, false, false);
    Outcome b = call(exportByName(), without, 64, false, false);
    Outcome c = call(exportByName(), plain, 64, false, false);
    EXPECT_EQ("Foo::Foo (huge)", a.text);
    EXPECT_EQ("Foo::Foo", b.text);
    EXPECT_EQ(0x102u, b.result);
    EXPECT_EQ("Foo::bar", c.text);
    EXPECT_EQ(0x106u, c.result);
}

TEST(Sequences, TroubledNameIsReadAtEachFailure)
{
    char name[] = "@Foo@$vx";
    setTroubledName("yes");
    EXPECT_EQ("Foo::{1386: @Foo@$vx}...", call(exportByName(), name, 64, false, false).text);
    setTroubledName(nullptr);
    EXPECT_EQ("Foo::{1386}...", call(exportByName(), name, 64, false, false).text);
#ifndef _WIN32
    // Set but empty still counts (the Windows runtime cannot hold an empty value).
    setTroubledName("");
    EXPECT_EQ("Foo::{1386: @Foo@$vx}...", call(exportByName(), name, 64, false, false).text);
    setTroubledName(nullptr);
#endif
    // A source with "%" in the marker is copied, never used as a format.
    char percent[] = "@%s%n%d@$vx";
    setTroubledName("1");
    Outcome o = call(exportByName(), percent, 256, false, false);
    setTroubledName(nullptr);
    // The marker text appears verbatim, percent signs included, inside a 256-byte output that has
    // room for it.
    EXPECT_NE(std::string::npos, o.text.find(": @%s%n%d@$vx}")) << o.text;
}

TEST(Entry, ChecksComeInOrderAndWriteNothingWhenRejected)
{
    char foo[] = "@Foo";
    struct Case {
        const char *what;
        char *source;
        bool nullOutput;
        uint32_t size;
        UnmangleResult result;
    } cases[] = {
        {"null source", nullptr, false, 64, UmNotMangled},
        {"null output", foo, true, 64, UmMalformed},
        {"output too large", foo, false, 65537, UmMalformed},
        {"too large before null checks", nullptr, true, 65537, UmMalformed},
        {"too large, huge", foo, false, 0xFFFFFFFFu, UmMalformed},
        {"output size 0", foo, false, 0, UmMalformed},
        {"output size 0, not mangled", const_cast<char *>("Foo"), false, 0, UmMalformed},
    };
    // Each case uses fresh buffers. The rows show that the size check comes before the null
    // checks: a null source with size 65537 gives UmMalformed, not UmNotMangled. They also show
    // that a zero size is refused even for a name that is not mangled.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> out(64 + kGuard, static_cast<char>(kOutFill));
        std::vector<char> q(64, static_cast<char>(kMarkFill)), b(64, static_cast<char>(kMarkFill));
        EXPECT_EQ(c.result, exportByName()(c.source, c.nullOutput ? nullptr : out.data(), c.size,
                                           q.data(), b.data(), 1, 0));
        // A rejected call must leave all three buffers at their fill, guard bytes included.
        EXPECT_TRUE(allBytes(out, 0, out.size(), kOutFill));
        EXPECT_TRUE(allBytes(q, 0, q.size(), kMarkFill));
        EXPECT_TRUE(allBytes(b, 0, b.size(), kMarkFill));
    }
}

TEST(Entry, CopyThroughFillsTheRestWithNuls)
{
    char empty[] = "";
    std::vector<char> out(8, 'x');
    // An empty source is not mangled, and all 8 bytes become NUL.
    EXPECT_EQ(UmNotMangled, exportByName()(empty, out.data(), 8, nullptr, nullptr, 0, 0));
    EXPECT_TRUE(allBytes(out, 0, 8, 0));
    char foo[] = "Foo";
    std::vector<char> out2(6, 'x');
    EXPECT_EQ(UmNotMangled, exportByName()(foo, out2.data(), 6, nullptr, nullptr, 0, 0));
    // Three letters are copied and the remaining three bytes are zeroed.
    EXPECT_EQ(0, std::memcmp(out2.data(), "Foo\0\0\0", 6));
    // A source longer than the length limit is still copied when not mangled.
    std::string longName(400, 'n');
    std::vector<char> out3(500, 'x');
    EXPECT_EQ(UmNotMangled,
              exportByName()(&longName[0], out3.data(), 500, nullptr, nullptr, 0, 0));
    EXPECT_EQ(longName, std::string(out3.data()));
}

TEST(Entry, NullMarkBuffersAreSkipped)
{
    char name[] = "@A@B@f$qqsqgpc$i";
    char out[128];
    // Null mark buffers are passed over while the text is still written in full.
    EXPECT_EQ(0x101u, exportByName()(name, out, sizeof out, nullptr, nullptr, 1, 0));
    EXPECT_STREQ("int __stdcall __saveregs A::B::f(char *)", out);
}

// Every output size from 1 to past the full text, with every buffer exactly
// as large as the caller says (heap blocks, so the sanitizer sees any byte
// outside them).
TEST(Buffers, EveryOutputSizeStaysInsideTheBuffers)
{
    setTroubledName(nullptr);
    for (const Vector &v : vectors()) {
        // Rows with a troubled-name marker or with no text output have no full text to cut.
        if (v.troubledName || v.textUntouched)
            continue;
        std::unique_ptr<char[]> src(new char[v.source.size() + 1]);
        std::memcpy(src.get(), v.source.c_str(), v.source.size() + 1);
        std::unique_ptr<char[]> fullOut(new char[65536]);
        std::unique_ptr<char[]> fullQ(new char[65536]);
        std::unique_ptr<char[]> fullB(new char[65536]);
        // A 0x01 left in the first mark byte shows afterwards that the full run did not write that
        // buffer.
        fullQ[0] = fullB[0] = '\x01';
        UnmangleResult full = exportByName()(src.get(), fullOut.get(), 65536, fullQ.get(),
                                             fullB.get(), v.withArguments, v.pascalStyle);
        size_t fullLength = std::strlen(fullOut.get());
        // An abandoned name has no status bit yet ends in "...", so shorter buffers may show
        // different letters before the dots.
        const bool abandoned = (full & UmStatusMask) == 0 && fullLength >= 3 &&
                               std::strcmp(fullOut.get() + fullLength - 3, "...") == 0;
        // Sizes run from 1 to 8 past the full length, capped at 65536; a full text of 20
        // characters gives sizes 1 to 28.
        uint32_t last = static_cast<uint32_t>(std::min<size_t>(fullLength + 8, 65536));
        for (uint32_t size = 1; size <= last; ++size) {
            SCOPED_TRACE(v.id + " size " + std::to_string(size));
            std::unique_ptr<char[]> out(new char[size]);
            std::unique_ptr<char[]> q(new char[size]);
            std::unique_ptr<char[]> b(new char[size]);
            std::memset(q.get(), '\x01', size);
            std::memset(b.get(), '\x01', size);
            UnmangleResult r = exportByName()(src.get(), out.get(), size, q.get(), b.get(),
                                              v.withArguments, v.pascalStyle);
            // Every size must leave a NUL inside the buffer and the source unchanged.
            ASSERT_NE(nullptr, std::memchr(out.get(), 0, size));
            EXPECT_EQ(0u, r & 0xB8FE0000u);
            EXPECT_EQ(v.source, std::string(src.get()));
            // When the output is full, the text fills every byte but the terminating one.
            if (r & UmOutputFull) {
                EXPECT_EQ(size - 1, std::strlen(out.get()));
            }
            // Copy-through cuts by design; so does an abandoned name (an
            // unknown operator), whose dots may replace its last letters.
            if (r == UmNotMangled || abandoned)
                continue;
            // A status bit means the decode stopped short, and then the mark buffers must not have
            // been written.
            if (r & UmStatusMask) {
                EXPECT_EQ('\x01', q[0]);
                EXPECT_EQ('\x01', b[0]);
            } else {
                // No status bit: nothing was cut, so the bigger buffer agrees.
                EXPECT_EQ(full, r);
                EXPECT_STREQ(fullOut.get(), out.get());
                // Mark buffers are compared only where the full run wrote them.
                if (fullQ[0] != '\x01') {
                    EXPECT_STREQ(fullQ.get(), q.get());
                }
                if (fullB[0] != '\x01') {
                    EXPECT_STREQ(fullB.get(), b.get());
                }
            }
        }
    }
}

TEST(Buffers, TinyOutputsKeepTheDotsInside)
{
    char name[] = "@Foo@Bar@baz";
    // Size n holds n-1 characters: up to three dots at the end with letters of the text before
    // them, so size 6 gives "Fo...". Every size sets UmOutputFull.
    const char *expected[] = {"", ".", "..", "...", "F...", "Fo...", "Foo...", "Foo:..."};
    for (uint32_t size = 1; size <= 8; ++size) {
        Outcome o = call(exportByName(), name, size, false, false);
        EXPECT_TRUE(o.guardsIntact) << size;
        EXPECT_EQ(expected[size - 1], o.text) << size;
        EXPECT_TRUE(o.result & UmOutputFull) << size;
    }
}

// Deep nesting and the parse limits need no more than a small thread stack.
// (Sanitizer builds run unoptimised with padded frames and get more.)
#ifndef UM_SMALL_STACK_BYTES
#define UM_SMALL_STACK_BYTES (128 * 1024)
#endif
TEST(Limits, DeepNamesOnASmallStack)
{
    setTroubledName(nullptr);
    // Rows of 200 or more source characters, plus four built names.
    std::vector<Vector> deep;
    for (const Vector &v : vectors())
        if (v.source.size() >= 200)
            deep.push_back(v);
    ASSERT_GE(deep.size(), 8u);
    const char *extra[] = {"@f$q", "@%A$", "@$xp$", "@f$qM1A"};
    const char *repeat[] = {"pqpq", "%B$", "pM1A", "M1A"};
    std::vector<std::string> built;
    for (size_t k = 0; k < sizeof extra / sizeof extra[0]; ++k) {
        std::string s = extra[k];
        // Each pattern repeats while the name stays within 254 characters; "@f$q" followed by
        // "pqpq" stops at 252.
        while (s.size() + std::strlen(repeat[k]) <= 254)
            s += repeat[k];
        built.push_back(s);
    }
    // runOnSmallStack gives false when it could not run the body, which the last check reports.
    bool ran = runOnSmallStack(UM_SMALL_STACK_BYTES, [&] {
        for (const Vector &v : deep)
            runRow(exportByName(), v);
        for (const std::string &s : built) {
            std::vector<char> src(s.begin(), s.end());
            src.push_back('\0');
            Outcome o = call(exportByName(), src.data(), 65536, true, false);
            EXPECT_TRUE(o.guardsIntact) << s;
            EXPECT_EQ(0u, o.result & 0xB8FE0000u) << s;
            EXPECT_FALSE(o.outputUntouched) << s;
        }
    });
    EXPECT_TRUE(ran);
}

TEST(Limits, SourceLengthsAroundTheLimit)
{
    struct Case {
        size_t length;
        UnmangleResult result;
        size_t as;
        bool dots;
    } cases[] = {
        {252, UmOther, 251, false},
        {253, UmInputLimit, 230, true},
        {254, UmInputLimit, 249, true},
    };
    // Lengths count the '@'. At 252 the name decodes fully into 251 letters without it, while 253
    // and 254 reach the input limit and end in dots.
    for (const Case &c : cases) {
        std::string s = "@" + std::string(c.length - 1, 'a');
        Outcome o = call(exportByName(), &s[0], 1024, false, false);
        EXPECT_EQ(c.result, o.result) << c.length;
        EXPECT_EQ(std::string(c.as, 'a') + (c.dots ? "..." : ""), o.text) << c.length;
    }
}

// A length-prefixed name must lie within the source and before the parse
// limit; where both are crossed, the limit decides.
TEST(Limits, LengthPrefixedNamesCrossingTheEnds)
{
    struct Case {
        std::string source;
        UnmangleResult status;
        const char *text;
    } cases[] = {
        {"@f$q3abci", 0, "f(abc, int)"},
        {"@f$q5Sys", UmMalformed, "f({464}..."},
        {"@f$q12abc" + std::string(200, 'i'), 0, nullptr},
        {"@f$q250" + std::string(247, 'a'), UmInputLimit, "f(..."},
        {"@f$q245" + std::string(247, 'a'), UmInputLimit, "f(..."},
        // A template argument's name runs past the end of the name holding it.
        {"@f$q20%T$25" + std::string(230, 'a'), UmMalformed, "f(T<{464}..."},
        // ... where that end is the parse limit itself.
        {"@f$q243%T$250" + std::string(241, 'a'), UmInputLimit, "f(T<..."},
    };
    setTroubledName(nullptr);
    // Only the status bits are compared. "@f$q5Sys" claims five characters where three remain and
    // fails with 464. The 250 and 245 rows cross the parse limit and report UmInputLimit, which
    // matches the tie-break in decode_counted_name.
    for (Case &c : cases) {
        std::vector<char> src(c.source.begin(), c.source.end());
        src.push_back('\0');
        Outcome o = call(exportByName(), src.data(), 1024, true, false);
        EXPECT_TRUE(o.guardsIntact) << c.source;
        EXPECT_EQ(c.status, o.result & UmStatusMask) << c.source;
        if (c.text)
            EXPECT_EQ(c.text, o.text) << c.source;
    }
}

#if defined(_WIN32) && !defined(_WIN64)
// Pushes seven arguments, calls fn and returns how many bytes of them are
// still on the stack afterwards: 0 when the callee removed them.
extern "C" uint32_t umtest_bytes_left_after_call(void *fn, const uint32_t *args);
// Saves ebx and esi, takes fn and args from the caller's stack, and records esp in ebx. It pushes
// args[6] down to args[0], so args[0] is the first parameter, then calls fn. It returns ebx minus
// esp before restoring esp; seven 4-byte arguments take 28 bytes.
__asm__(".text\n"
        ".globl _umtest_bytes_left_after_call\n"
        "_umtest_bytes_left_after_call:\n"
        "  pushl %ebx\n"
        "  pushl %esi\n"
        "  movl 12(%esp), %eax\n"
        "  movl 16(%esp), %esi\n"
        "  movl %esp, %ebx\n"
        "  pushl 24(%esi)\n"
        "  pushl 20(%esi)\n"
        "  pushl 16(%esi)\n"
        "  pushl 12(%esi)\n"
        "  pushl 8(%esi)\n"
        "  pushl 4(%esi)\n"
        "  pushl 0(%esi)\n"
        "  call *%eax\n"
        "  movl %ebx, %eax\n"
        "  subl %esp, %eax\n"
        "  movl %ebx, %esp\n"
        "  popl %esi\n"
        "  popl %ebx\n"
        "  ret\n");

TEST(Export, CalleeRemovesItsSevenArguments)
{
    char name[] = "@f$qi";
    char out[64] = {};
    // The seven arguments in order: source, output, size, two null mark buffers, withArguments 1
    // and pascalStyle 0.
    const uint32_t args[7] = {reinterpret_cast<uint32_t>(name), reinterpret_cast<uint32_t>(out),
                              sizeof out, 0, 0, 1, 0};
    // 0 means the callee removed all 28 bytes itself.
    EXPECT_EQ(0u, umtest_bytes_left_after_call(reinterpret_cast<void *>(exportByName()), args));
    EXPECT_STREQ("f(int)", out);
}
#endif

#ifdef _WIN32
TEST(Export, OrdinalOneIsTheNamedExport)
{
    // The export must be reachable by ordinal 1, while neither decorated name nor ordinal 2
    // exists.
    ASSERT_NE(nullptr, library());
    EXPECT_EQ(exportByName(), exportByOrdinal());
    EXPECT_EQ(nullptr, GetProcAddress(library(), "unmangle@28"));
    EXPECT_EQ(nullptr, GetProcAddress(library(), "_unmangle@28"));
    EXPECT_EQ(nullptr, GetProcAddress(library(), MAKEINTRESOURCEA(2)));
    // The rows through the ordinal as well.
    for (const Vector &v : vectors())
        runRow(exportByOrdinal(), v);
}
#endif
