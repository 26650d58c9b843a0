// libFuzzer target for unmangle: every call must keep to the buffers it was
// given, leave the source as it was, produce a valid result word and be
// repeatable. ASan/UBSan catch the memory faults; the checks below catch the
// ones they cannot see (writes inside our own guard bytes, wrong result
// words, outputs written on a failed call, state carried between calls).
//
// Input layout:
//   byte 0  flags: 1 withArguments, 2 pascalStyle, 4 SHOW_TROUBLED_NAME set,
//           8 source on a read-only page, 0x10 the rest are choices for
//           the name generator (else the source itself), 0x40 no qualifier
//           buffer, 0x80 no base-name buffer
//   byte 1  output size selector (see pick_output_size)
//   byte 2  output size detail
//   rest    the source text up to its first NUL, or generator choices

#include "SymbolUnmangler.h"

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kFlagArgs = 0x01;
constexpr uint8_t kFlagPascal = 0x02;
constexpr uint8_t kFlagEnv = 0x04;
constexpr uint8_t kFlagReadOnlySource = 0x08;
constexpr uint8_t kFlagGenerated = 0x10;
constexpr uint8_t kFlagNoQualifier = 0x40;
constexpr uint8_t kFlagNoBase = 0x80;

constexpr uint32_t kMaxOutput = 65536;
constexpr size_t kGuard = 32;
constexpr unsigned char kFill = 0xA5;
// Bits no rule ever sets: 0x80000000, 0x20000000, 0x10000000, 0x08000000
// and bits 17..23.
constexpr uint32_t kNeverSet = 0xB8FE0000u;

// Failure codes of the decoder; a complete "{code}" marker must name one.
const int kFailureCodes[] = {
    386, 418, 430, 464, 498, 529, 618, 725, 803, 813, 832, 839, 919,
    920, 921, 996, 1000, 1040, 1068, 1121, 1132, 1133, 1134, 1135, 1180, 1191,
    1205, 1250, 1261, 1270, 1272, 1303, 1362, 1363, 1386, 1570, 1703, 1778};

[[noreturn]] void broken(const char *what, const char *source, uint32_t result) {
    std::fprintf(stderr, "invariant broken: %s (source \"%s\", result 0x%08X)\n", what,
                 source ? source : "(null)", static_cast<unsigned>(result));
    std::abort();
}

// A buffer with guard bytes on both sides, in its own heap block so that
// ASan's redzones lie beyond the guards.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size) : size_(size), block_(size + 2 * kGuard, kFill) {}
    char *data() { return reinterpret_cast<char *>(block_.data() + kGuard); }
    const char *data() const { return reinterpret_cast<const char *>(block_.data() + kGuard); }
    size_t size() const { return size_; }
    bool guardsIntact() const {
        static const std::vector<unsigned char> fill(kGuard, kFill);
        return std::memcmp(block_.data(), fill.data(), kGuard) == 0 &&
               std::memcmp(block_.data() + kGuard + size_, fill.data(), kGuard) == 0;
    }
    bool untouched() const {
        const unsigned char *p = block_.data() + kGuard;
        return size_ == 0 || (p[0] == kFill && std::memcmp(p, p + 1, size_ - 1) == 0);
    }
    void refill() { std::memset(block_.data(), kFill, block_.size()); }
    bool hasNul() const { return std::memchr(data(), 0, size_) != nullptr; }
    bool sameBytes(const GuardedBuffer &other) const { return block_ == other.block_; }

private:
    size_t size_;
    std::vector<unsigned char> block_;
};

// Builds a well-formed mangled name from the input bytes, each byte choosing
// a rule of the grammar. Random bytes seldom get deep into valid names
// (counted names holding templates, member pointers of function types,
// back-references); generated names do, and mutating a byte changes one
// rule. Out of bytes, every choice takes the shortest rule, so the name
// always closes.
class NameGenerator {
public:
    NameGenerator(const uint8_t *choices, size_t count) : p_(choices), n_(count) {}

    std::string name() {
        std::string s = "@";
        const unsigned components = 1 + take() % 4;
        std::string last;
        for (unsigned c = 0; c < components; ++c) {
            if (c)
                s += '@';
            last = component(c + 1 == components, 0);
            s += last;
        }
        // Constructors, destructors and conversions need the function type.
        if (last[0] == '$' || (last[0] >= '0' && last[0] <= '9') || take() % 4 != 0)
            s += "$" + function_type(0);
        return s.size() > 254 ? s.substr(0, 254) : s;
    }

private:
    uint8_t take() { return i_ < n_ ? p_[i_++] : 0; }

    std::string identifier() {
        static const char *const kNames[] = {"Foo", "System", "Classes", "TList", "x", "Vcl", "std", "A"};
        return kNames[take() % 8];
    }

    std::string component(bool last, int depth) {
        static const char *const kOperators[] = {"add", "asg", "eql", "subs", "call", "dla", "nwa", "rrsh"};
        switch (depth < 4 ? take() % 10 : 0) {
        case 0: case 1: case 2: case 3: return identifier();
        case 4: return template_name(depth);
        case 5: return last ? "$bctr" : identifier();
        case 6: return last ? "$bdtr" : identifier();
        case 7: return last ? std::string("$b") + kOperators[take() % 8] : identifier();
        case 8: return last ? "$o" + type(depth + 1) : identifier();
        default: return last ? std::to_string(take() % 10) + "$bctr" : identifier();  // digit modifier
        }
    }

    std::string template_name(int depth) {
        static const char *const kDelphi[] = {"Set", "DynamicArray", "SmallString", "DelphiInterface"};
        std::string s = "%";
        if (take() % 3 == 0) {
            s += kDelphi[take() % 4];
            s += '$';
            const unsigned args = 1 + take() % 3;
            for (unsigned a = 0; a < args; ++a) {
                if (a)
                    s += '$';
                static const char kKinds[] = {'t', 'T', 'i', 'e', 'm'};
                const char kind = kKinds[take() % 5];
                s += kind;
                s += type(depth + 1);
                if (kind != 't')
                    s += "$" + std::to_string(take());
                if (kind == 'm')
                    s += '$';  // an "m" value runs to the next "$"
            }
        } else {
            s += identifier() + "$" + arg_list(depth + 1, true);
        }
        return s + "%";
    }

    std::string counted(int depth) {
        std::string inner;
        const unsigned components = 1 + take() % 3;
        for (unsigned c = 0; c < components; ++c) {
            if (c)
                inner += '@';
            inner += (take() % 4 == 0 && depth < 4) ? template_name(depth) : identifier();
        }
        return std::to_string(inner.size()) + inner;
    }

    std::string type(int depth) {
        static const char *const kPrefixes[] = {"", "", "", "x", "w", "u", "z", "yf", "xw"};
        static const char *const kSimple[] = {"v", "c", "b", "s", "i", "l", "f", "d", "g", "j", "o", "e", "Cs", "Ci"};
        std::string s = kPrefixes[take() % 9];
        switch (depth < 6 ? take() % 12 : 0) {
        case 0: case 1: case 2: case 3: return s + kSimple[take() % 14];
        case 4: case 5: return s + counted(depth + 1);
        case 6: return s + "p" + type(depth + 1);
        case 7: return s + "r" + type(depth + 1);
        case 8: return s + "h" + type(depth + 1);
        case 9: return s + "M" + counted(depth + 1) + type(depth + 1);
        case 10: return s + "a" + std::to_string(take() % 20) + "$" + type(depth + 1);
        default: return s + function_type(depth + 1);
        }
    }

    std::string function_type(int depth) {
        static const char kConventions[] = {'r', 's', 'c', 'p', 'g', 'f', 'y', 'i'};
        std::string s = (take() % 6 == 0) ? "x" : "";
        s += 'q';
        while (take() % 3 == 1 && s.size() < 8) {
            s += 'q';
            s += kConventions[take() % 8];
        }
        s += arg_list(depth, false);
        if (take() % 3 == 0)
            s += "$" + type(depth + 1);
        return s;
    }

    std::string arg_list(int depth, bool templateArgs) {
        std::string s;
        const unsigned args = take() % 5;
        for (unsigned a = 0; a < args; ++a) {
            const uint8_t roll = take();
            if (a > 0 && roll % 6 == 0)
                s += "t" + std::string(1, static_cast<char>('1' + take() % a));
            else if (templateArgs && roll % 6 == 1)
                s += type(depth + 1) + "$i" + std::to_string(take()) + "$";
            else
                s += type(depth + 1);
        }
        return s;
    }

    const uint8_t *p_;
    size_t n_;
    size_t i_ = 0;
};

uint32_t pick_output_size(uint8_t selector, uint8_t detail) {
    if (selector < 160)
        return selector;                      // 0..159: tiny and typical sizes, 0 included
    if (selector < 200)
        return 160 + (selector - 160) * 256u + detail;  // 160..10,399 bytes
    if (selector < 232)
        return 1024;
    if (selector < 248)
        return kMaxOutput;
    if (selector < 252)
        return kMaxOutput + 1 + detail;       // just above the limit
    return 0xFFFFFFFFu;
}

bool is_failure_code(long code) {
    for (int c : kFailureCodes) {
        if (c == code)
            return true;
    }
    return false;
}

// A name whose last characters are "@" plus digits (not at position 0) is
// not mangled and is copied through.
bool has_trailing_number(const char *s, size_t len) {
    if (len < 2 || s[len - 1] < '0' || s[len - 1] > '9')
        return false;
    size_t i = len - 2;
    while (i > 0 && s[i] >= '0' && s[i] <= '9')
        --i;
    return s[i] == '@' && i != 0;
}

// The copy-through rule: the first outputSize bytes of the source with the
// rest NUL-filled, and the last byte a NUL.
void check_copy_through(const char *source, size_t len, const GuardedBuffer &out, uint32_t result) {
    if (result != UmNotMangled)
        broken("copy-through must return UmNotMangled alone", source, result);
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i) {
        char expected = (i < len && i + 1 < n) ? source[i] : '\0';
        if (out.data()[i] != expected)
            broken("copy-through text differs from the source", source, result);
    }
}

// With a complete failure marker at the end of the text, it must name a known code
// (and, with SHOW_TROUBLED_NAME, carry the whole source).
void check_marker(const char *text, const char *source, bool env, uint32_t result) {
    size_t len = std::strlen(text);
    if (len >= 3 && std::strcmp(text + len - 3, "...") == 0)
        len -= 3;
    if (len == 0 || text[len - 1] != '}')
        return;  // the marker was cut by the "..." of the recovery step
    size_t end = len - 1;
    if (env) {
        const size_t slen = std::strlen(source);
        if (end < slen + 2 || std::memcmp(text + end - slen, source, slen) != 0 ||
            std::memcmp(text + end - slen - 2, ": ", 2) != 0)
            return;  // a "}" from the name itself; the marker was cut
        end -= slen + 2;
    }
    size_t start = end;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    if (start == end || start == 0 || text[start - 1] != '{')
        return;
    if (end - start > 6 || !is_failure_code(std::strtol(text + start, nullptr, 10)))
        broken("failure marker names an unknown code", source, result);
}

// The library keeps its working text in static storage, so a call needs
// little stack even for deeply nested names. Every input runs on a small
// stack of its own (roomy enough for ASan's larger frames) with a guard page
// below it: a decoder that keeps big buffers per activation runs into the
// guard page, and ASan reports the stack overflow. The switch is annotated
// for ASan, which then knows which stack is in use.
class SmallStack {
public:
    static constexpr size_t kStackSize = 512 * 1024;

    SmallStack() {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *region = mmap(nullptr, kStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED || mprotect(region, page, PROT_NONE) != 0)
            std::abort();
        stack_ = static_cast<char *>(region) + page;
        getcontext(&fiber_);
        fiber_.uc_stack.ss_sp = stack_;
        fiber_.uc_stack.ss_size = kStackSize;
        fiber_.uc_link = nullptr;
        makecontext(&fiber_, &SmallStack::entry, 0);
    }

    template <typename F> void run(F &&f) {
        job_ = [](void *p) { (*static_cast<F *>(p))(); };
        context_ = &f;
        void *fakeStack = nullptr;
        __sanitizer_start_switch_fiber(&fakeStack, stack_, kStackSize);
        swapcontext(&caller_, &fiber_);
        __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
    }

private:
    static SmallStack *self_;

    static void entry() {
        for (;;) {
            const void *callerBottom = nullptr;
            size_t callerSize = 0;
            __sanitizer_finish_switch_fiber(self_->fiberFake_, &callerBottom, &callerSize);
            self_->job_(self_->context_);
            __sanitizer_start_switch_fiber(&self_->fiberFake_, callerBottom, callerSize);
            swapcontext(&self_->fiber_, &self_->caller_);
        }
    }

    friend SmallStack &small_stack();
    char *stack_ = nullptr;
    ucontext_t caller_{}, fiber_{};
    void *fiberFake_ = nullptr;
    void (*job_)(void *) = nullptr;
    void *context_ = nullptr;
};

SmallStack *SmallStack::self_ = nullptr;

SmallStack &small_stack() {
    static SmallStack stack;
    SmallStack::self_ = &stack;
    return stack;
}

// The source as the caller's text: either an exact-size heap block (ASan
// reports a read before or past it) or the end of a read-only page followed
// by an inaccessible one (a write faults at once, even one undone before the
// call returns; a read past the NUL faults too).
class SourceText {
public:
    SourceText(const std::vector<char> &text, bool readOnly) : size_(text.size()), readOnly_(readOnly) {
        if (!readOnly_) {
            text_ = static_cast<char *>(std::malloc(size_));
            std::memcpy(text_, text.data(), size_);
            return;
        }
        static char *pages = map_pages();
        char *page = pages;
        mprotect(page, page_size(), PROT_READ | PROT_WRITE);
        text_ = page + page_size() - size_;
        std::memcpy(text_, text.data(), size_);
        mprotect(page, page_size(), PROT_READ);
    }
    ~SourceText() {
        if (!readOnly_)
            std::free(text_);
    }
    SourceText(const SourceText &) = delete;
    SourceText &operator=(const SourceText &) = delete;
    char *data() const { return text_; }

private:
    static size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
    static char *map_pages() {
        void *p = mmap(nullptr, 2 * page_size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED || mprotect(static_cast<char *>(p) + page_size(), page_size(), PROT_NONE) != 0)
            std::abort();
        return static_cast<char *>(p);
    }
    size_t size_;
    bool readOnly_;
    char *text_ = nullptr;
};

struct CallOutcome {
    uint32_t result;
    GuardedBuffer output, qualifier, base;
    CallOutcome(size_t outSize, size_t sideSize)
        : result(0), output(outSize), qualifier(sideSize), base(sideSize) {}
};

void call(const std::vector<char> &sourceBytes, char *source, uint32_t outputSize, bool withQualifier,
          bool withBase, uint8_t flags, CallOutcome &o) {
    if (flags & kFlagEnv)
        setenv("SHOW_TROUBLED_NAME", "", 1);
    else
        unsetenv("SHOW_TROUBLED_NAME");
    o.result = unmangle(source, o.output.data(), outputSize, withQualifier ? o.qualifier.data() : nullptr,
                        withBase ? o.base.data() : nullptr, (flags & kFlagArgs) ? 1 : 0,
                        (flags & kFlagPascal) ? 2 : 0);
    if (std::memcmp(source, sourceBytes.data(), sourceBytes.size()) != 0)
        broken("source changed", sourceBytes.data(), o.result);
    if (!o.output.guardsIntact())
        broken("write outside the output buffer", sourceBytes.data(), o.result);
    if (!o.qualifier.guardsIntact())
        broken("write outside the qualifier buffer", sourceBytes.data(), o.result);
    if (!o.base.guardsIntact())
        broken("write outside the base-name buffer", sourceBytes.data(), o.result);
}

// Calls that dirty the static state (modifier text, scratch text, a failure)
// between the two calls of the determinism check.
void disturb() {
    static char modifierName[] = "@Foo@6$bctr$qv";
    static char failingName[] = "@%Set$mc$Foo$%@x@$q";
    char out[64], q[64], b[64];
    unmangle(modifierName, out, sizeof out, q, b, 0, 0);
    unmangle(failingName, out, sizeof out, q, b, 1, 0);
}

void fuzz_one(const uint8_t *data, size_t size) {
    const uint8_t flags = data[0];
    const uint32_t outputSize = pick_output_size(data[1], data[2]);
    std::string generated;
    if (flags & kFlagGenerated)
        generated = NameGenerator(data + 3, size - 3).name();
    const char *raw = (flags & kFlagGenerated) ? generated.c_str() : reinterpret_cast<const char *>(data + 3);
    const size_t len = (flags & kFlagGenerated) ? generated.size() : strnlen(raw, size - 3);

    // The source (text + NUL) as the caller's buffer; a second copy is the
    // reference it must still equal after every call.
    std::vector<char> reference(raw, raw + len);
    reference.push_back('\0');
    SourceText sourceText(reference, (flags & kFlagReadOnlySource) != 0);
    char *source = sourceText.data();

    // For sizes above the limit the call must not touch anything: a small
    // buffer whose every byte is checked stands in for the claimed size.
    const bool sizeValid = outputSize >= 1 && outputSize <= kMaxOutput;
    const size_t outBytes = sizeValid ? outputSize : 64;
    const size_t sideBytes = outBytes;  // the caller provides outputSize bytes for each
    const bool withQualifier = !(flags & kFlagNoQualifier);
    const bool withBase = !(flags & kFlagNoBase);
    const bool env = (flags & kFlagEnv) != 0;

    CallOutcome first(outBytes, sideBytes);
    call(reference, source, outputSize, withQualifier, withBase, flags, first);
    const uint32_t r = first.result;

    if (r & kNeverSet)
        broken("result word has bits that are never set", source, r);
    if ((r & UmKindMask) > UmThunkDc)
        broken("kind out of range", source, r);
    if ((r & UmNotMangled) && r != UmNotMangled)
        broken("UmNotMangled not alone", source, r);

    if (!sizeValid) {
        // Outside the contract (0) or rejected before anything else (above 65,536).
        if (outputSize > kMaxOutput && r != UmMalformed)
            broken("output size above the limit must give UmMalformed", source, r);
        if (outputSize > kMaxOutput && !first.output.untouched() &&
            std::strncmp(first.output.data(), "{1570}", 6) != 0)
            broken("output size above the limit wrote something other than its marker", source, r);
        if (outputSize == 0 && !first.output.untouched())
            broken("output size 0 wrote into the output", source, r);
        if (!first.qualifier.untouched() || !first.base.untouched())
            broken("qualifier or base name written on a rejected call", source, r);
        return;
    }

    const bool copyThrough = len == 0 || source[0] != '@' || (len <= 254 && has_trailing_number(source, len));
    if (copyThrough) {
        check_copy_through(source, len, first.output, r);
        if (!first.qualifier.untouched() || !first.base.untouched())
            broken("qualifier or base name written on copy-through", source, r);
    } else if (len > 254) {
        if (r != UmMalformed)
            broken("source longer than 254 characters must give UmMalformed", source, r);
        if (!first.output.untouched() || !first.qualifier.untouched() || !first.base.untouched())
            broken("source longer than 254 characters wrote output", source, r);
    } else {
        if (r & UmNotMangled)
            broken("a mangled name came back as not mangled", source, r);
        if (!first.output.hasNul())
            broken("output not NUL-terminated", source, r);
        const char *text = first.output.data();
        if ((r & UmOutputFull) && std::strlen(text) != outputSize - 1)
            broken("output full but the text is shorter than outputSize - 1", source, r);
        if (r & UmStatusMask) {
            if (!first.qualifier.untouched() || !first.base.untouched())
                broken("qualifier or base name written although a status bit is set", source, r);
        } else {
            if (withQualifier && !first.qualifier.untouched()) {
                if (!first.qualifier.hasNul())
                    broken("qualifier not NUL-terminated", source, r);
                if (!(r & UmQualified))
                    broken("qualifier written without UmQualified", source, r);
                if (!std::strstr(text, first.qualifier.data()))
                    broken("qualifier is not part of the text", source, r);
            }
            if (withBase && !first.base.untouched()) {
                if (!first.base.hasNul())
                    broken("base name not NUL-terminated", source, r);
                if (!std::strstr(text, first.base.data()))
                    broken("base name is not part of the text", source, r);
            }
        }
        if ((r & UmInputLimit) && outputSize >= 7) {
            const size_t n = std::strlen(text);
            if (n < 3 || std::strcmp(text + n - 3, "...") != 0)
                broken("input limit without the \"...\" marker", source, r);
        }
        if ((flags & kFlagPascal) && (r & UmLinkProc))
            broken("UmLinkProc in the Delphi presentation", source, r);
        if (r & UmMalformed) {
            if (!std::strchr(text, '{'))
                broken("UmMalformed without a failure marker", source, r);
            check_marker(text, source, env, r);
        }
        // No silent truncation: a call that ended cleanly says the same with
        // the largest output. An abandoned parse (unknown operator: no status
        // bit, "..." at the end, the kind 0 or one an earlier component set)
        // places its "..." by the free space, so it may differ.
        const size_t textLength = std::strlen(text);
        const bool abandoned = (r & UmKindMask) == 0 ||
                               (textLength >= 3 && std::strcmp(text + textLength - 3, "...") == 0);
        if (!(r & UmStatusMask) && !abandoned && outputSize < kMaxOutput) {
            // Reused: a fresh 3 x 64 KiB per input would slow the fuzzer down.
            static CallOutcome large(kMaxOutput, kMaxOutput);
            large.output.refill();
            large.qualifier.refill();
            large.base.refill();
            call(reference, source, kMaxOutput, true, true, flags, large);
            if (large.result != r)
                broken("result differs with the largest output", source, r);
            if (std::strcmp(large.output.data(), text) != 0)
                broken("text differs with the largest output", source, r);
            if (withQualifier && !first.qualifier.untouched() &&
                std::strcmp(large.qualifier.data(), first.qualifier.data()) != 0)
                broken("qualifier differs with the largest output", source, r);
            if (withBase && !first.base.untouched() && std::strcmp(large.base.data(), first.base.data()) != 0)
                broken("base name differs with the largest output", source, r);
        }
        // The two presentations differ in their texts only: a name that
        // decodes cleanly in both has the same result word in both, apart
        // from the link-procedure flag of the C++ presentation.
        if (!(r & UmStatusMask)) {
            static CallOutcome other(kMaxOutput, 0);
            other.output.refill();
            call(reference, source, kMaxOutput, false, false, flags ^ kFlagPascal, other);
            if (!(other.result & UmStatusMask) && (other.result & ~UmLinkProc) != (r & ~UmLinkProc))
                broken("result word differs between the presentations", source, r);
        }
    }

    // Determinism and no carry-over: the same call after calls that leave
    // other text in the static state gives the same bytes everywhere.
    disturb();
    CallOutcome second(outBytes, sideBytes);
    call(reference, source, outputSize, withQualifier, withBase, flags, second);
    if (second.result != r)
        broken("second call returned a different result", source, r);
    if (!second.output.sameBytes(first.output))
        broken("second call wrote a different output", source, r);
    if (!second.qualifier.sameBytes(first.qualifier) || !second.base.sameBytes(first.base))
        broken("second call wrote a different qualifier or base name", source, r);

}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= 3)
        small_stack().run([&] { fuzz_one(data, size); });
    return 0;
}
