// Throughput of unmangle on one core over a fixed corpus of typical names,
// side by side with libiberty's cplus_demangle on the same functions in
// Itanium mangling, and the heap allocations per call of each. Prints
// figures; the only failure is a heap allocation inside unmangle, which
// the library promises never to make.
//
//   bench_unmangle [--seconds S] [--names N]

#include "SymbolUnmangler.h"
#include "alloc_count.h"
#include "corpus.h"

#ifdef BENCH_WITH_LIBIBERTY
// libiberty.h would declare basename() against glibc's C++ overloads.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>
#endif

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Capacity of each of the output, qualifier and base buffers handed to unmangle.
constexpr uint32_t kOutputSize = 1024;
// A fixed seed keeps the corpus identical between runs, so figures stay comparable.
constexpr unsigned kCorpusSeed = 20240611;

struct Rate {
    double namesPerSecond = 0;
    double allocationsPerCall = 0;
    unsigned long long calls = 0;
};

using Clock = std::chrono::steady_clock;

// Runs whole passes over the corpus until `seconds` have gone by.
template <typename OnePass> Rate measure(double seconds, size_t names, OnePass pass) {
    // Allocations in this untimed pass are not counted, because the counter is read after it.
    pass();  // warm caches and branch predictors
    Rate rate;
    const unsigned long long allocationsBefore = bench_allocation_count();
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    unsigned long long passes = 0;
    // The do-while always runs at least one pass, even when seconds is 0.
    do {
        pass();
        ++passes;
        now = Clock::now();
    } while (std::chrono::duration<double>(now - start).count() < seconds);
    // The counter is process-wide, so every allocation made by the passes counts, whoever makes
    // it.
    const unsigned long long allocations = bench_allocation_count() - allocationsBefore;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    // For example, 250 passes over 4096 names make 1,024,000 calls.
    rate.calls = passes * names;
    rate.namesPerSecond = static_cast<double>(rate.calls) / elapsed;
    rate.allocationsPerCall = static_cast<double>(allocations) / static_cast<double>(rate.calls);
    return rate;
}

// ns/name is 1e9 divided by names per second: 2,000,000 names/s gives 500 ns.
void print_rate(const char *what, const Rate &r) {
    std::printf("%-52s %8.3f M names/s  %7.1f ns/name  %.3f heap allocations/call (%llu calls)\n", what,
                r.namesPerSecond / 1e6, 1e9 / r.namesPerSecond, r.allocationsPerCall, r.calls);
}

double average_length(const std::vector<std::string> &names) {
    size_t total = 0;
    for (const std::string &n : names)
        total += n.size();
    // An empty list averages to 0 rather than dividing by zero.
    return names.empty() ? 0 : static_cast<double>(total) / static_cast<double>(names.size());
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 1.0;
    size_t count = 4096;
    // An unknown argument, or a flag with no value after it, prints the usage line and exits with
    // 2. atof and atol turn non-numbers into 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc)
            count = static_cast<size_t>(std::atol(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--names N]\n", argv[0]);
            return 2;
        }
    }

    // One core: stay on the CPU we started on.
    int cpu = sched_getcpu();
    // sched_getcpu returns -1 on failure, and then no pinning is done; the result of
    // sched_setaffinity is not checked.
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    }

    const std::vector<CorpusName> corpus = make_corpus(count, kCorpusSeed);
    // unmangle takes writable sources; each name keeps its own buffer.
    std::vector<std::vector<char>> sources;
    std::vector<std::string> borland, itanium;
    for (const CorpusName &n : corpus) {
        // Each source is copied with a terminating NUL of its own.
        sources.emplace_back(n.borland.begin(), n.borland.end());
        sources.back().push_back('\0');
        borland.push_back(n.borland);
        itanium.push_back(n.itanium);
    }
    // These three buffers are reused by every call, in the outcome pass and in the timed passes
    // alike.
    std::vector<char> output(kOutputSize), qualifier(kOutputSize), base(kOutputSize);

    std::printf("corpus: %zu names, average %.1f characters (Borland) / %.1f (Itanium); outputSize %u; "
                "%.2f s per figure; CPU %d; build %s\n",
                corpus.size(), average_length(borland), average_length(itanium), kOutputSize, seconds, cpu,
                BENCH_BUILD_TYPE);

    // What the corpus decodes to (so a figure is not the speed of failing early).
    size_t clean = 0, failed = 0, truncated = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        UnmangleResult r = unmangle(sources[i].data(), output.data(), kOutputSize, qualifier.data(), base.data(), 1, 0);
        // Malformed is checked first, so a result that also has UmOutputFull or UmInputLimit set
        // counts as malformed.
        if (r & UmMalformed)
            ++failed;
        else if (r & (UmOutputFull | UmInputLimit))
            ++truncated;
        else
            ++clean;
        if (i < 3)
            std::printf("  %s\n    -> %s  (0x%08X)\n", sources[i].data(), output.data(), static_cast<unsigned>(r));
    }
    std::printf("unmangle outcomes: %zu decoded, %zu malformed, %zu output full or input limit\n", clean, failed,
                truncated);

    // The flags are captured by value because the outer lambda's parameters are gone once it
    // returns. The buffers and sources are captured by reference.
    auto unmangle_pass = [&](int32_t withArguments, int32_t pascalStyle) {
        return [&, withArguments, pascalStyle] {
            for (std::vector<char> &s : sources)
                unmangle(s.data(), output.data(), kOutputSize, qualifier.data(), base.data(), withArguments,
                         pascalStyle);
        };
    };
    // The three presentations are measured one after another, and each gets its own warm-up pass.
    const Rate cpp = measure(seconds, sources.size(), unmangle_pass(1, 0));
    const Rate delphi = measure(seconds, sources.size(), unmangle_pass(1, 1));
    const Rate nameOnly = measure(seconds, sources.size(), unmangle_pass(0, 0));
    print_rate("unmangle, C++ presentation, with arguments", cpp);
    print_rate("unmangle, Delphi presentation, with arguments", delphi);
    print_rate("unmangle, C++ presentation, name only", nameOnly);

#ifdef BENCH_WITH_LIBIBERTY
    size_t referenceFailed = 0;
    for (size_t i = 0; i < itanium.size(); ++i) {
        // cplus_demangle returns a heap string or null; std::free accepts both.
        char *text = cplus_demangle(itanium[i].c_str(), DMGL_PARAMS | DMGL_ANSI);
        if (!text)
            ++referenceFailed;
        if (i < 3)
            std::printf("  %s\n    -> %s\n", itanium[i].c_str(), text ? text : "(null)");
        std::free(text);
    }
    std::printf("cplus_demangle outcomes: %zu decoded, %zu not decoded\n", itanium.size() - referenceFailed,
                referenceFailed);
    // Freeing each result inside the pass puts libiberty's allocations into its per-call figure.
    const Rate reference = measure(seconds, itanium.size(), [&] {
        for (const std::string &n : itanium)
            std::free(cplus_demangle(n.c_str(), DMGL_PARAMS | DMGL_ANSI));
    });
    print_rate("libiberty cplus_demangle, Itanium names", reference);
    // A ratio above 1 means unmangle is faster.
    std::printf("ratio unmangle (C++, with arguments) / cplus_demangle: %.2fx\n",
                cpp.namesPerSecond / reference.namesPerSecond);
#else
    std::printf("libiberty not found at build time: no reference figure\n");
#endif

    // Only unmangle's figures decide the exit status; libiberty allocating is expected.
    const bool allocates = cpp.allocationsPerCall > 0 || delphi.allocationsPerCall > 0 || nameOnly.allocationsPerCall > 0;
    if (allocates)
        std::printf("FAIL: unmangle allocated heap memory\n");
    return allocates ? 1 : 0;
}
