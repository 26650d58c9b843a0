// The decoding vectors (vectors.tsv, embedded at build time) as rows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SymbolUnmangler.h"

namespace umtest {

// One decoded row of the vector table; a "~" column sets the matching Untouched flag, and
// outputSize keeps 1024 when its column is "-".
struct Vector {
    std::string id;
    std::string source;
    bool withArguments = false;
    bool pascalStyle = false;
    bool troubledName = false;
    uint32_t outputSize = 1024;
    bool textUntouched = false;
    std::string text;
    UnmangleResult result = 0;
    bool qualifierUntouched = false;
    std::string qualifier;
    bool baseUntouched = false;
    std::string base;
};

// Expands \\, \t, \xNN and \{N:text\} (text repeated N times).
inline std::string expand(const std::string &s, size_t &i, bool inRepeat)
{
    std::string r;
    while (i < s.size()) {
        char c = s[i];
        if (c != '\\') {
            r += c;
            ++i;
            continue;
        }
        // A backslash at the very end reads e as '\0', falls to the last branch and stays a
        // literal backslash.
        char e = i + 1 < s.size() ? s[i + 1] : '\0';
        // "\}" only closes a repeat body; outside a repeat it reaches the last branch and both
        // characters are kept as written.
        if (e == '}' && inRepeat) {
            i += 2;
            return r;
        }
        if (e == '\\') {
            r += '\\';
            i += 2;
        } else if (e == 't') {
            r += '\t';
            i += 2;
        } else if (e == 'x') {
            // Exactly two hex digits are read and four characters skipped, so "\x41" gives 'A'.
            r += static_cast<char>(std::strtoul(s.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 4;
        } else if (e == '{') {
            // For "\{3:ab\}" the count is 3, the recursive call returns "ab" and stops after "\}",
            // and "ababab" is appended; nested repeats work through the recursion.
            size_t colon = s.find(':', i);
            unsigned long n = std::strtoul(s.substr(i + 2, colon - i - 2).c_str(), nullptr, 10);
            i = colon + 1;
            std::string body = expand(s, i, true);
            for (unsigned long k = 0; k < n; ++k)
                r += body;
        } else {
            r += c;
            ++i;
        }
    }
    return r;
}

inline std::string expand(const std::string &s)
{
    size_t i = 0;
    return expand(s, i, false);
}

inline std::vector<Vector> parseVectors(const char *tsv)
{
    std::vector<Vector> rows;
    std::string all(tsv);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        if (eol == std::string::npos)
            eol = all.size();
        std::string line = all.substr(pos, eol - pos);
        // When the last line has no newline, pos becomes size + 1 and the loop ends.
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // Every data line must split into exactly eight tab-separated fields, or the run aborts.
        if (f.size() != 8)
            std::abort();
        Vector v;
        v.id = f[0];
        v.source = expand(f[1]);
        // Flag letters may come in any order and combination, such as "AE".
        v.withArguments = f[2].find('A') != std::string::npos;
        v.pascalStyle = f[2].find('P') != std::string::npos;
        v.troubledName = f[2].find('E') != std::string::npos;
        if (f[3] != "-")
            v.outputSize = static_cast<uint32_t>(std::strtoul(f[3].c_str(), nullptr, 10));
        // The "~" marker still passes through expand, so text then holds "~" itself.
        v.textUntouched = f[4] == "~";
        v.text = expand(f[4]);
        // The result column is parsed as hexadecimal.
        v.result = static_cast<UnmangleResult>(std::strtoul(f[5].c_str(), nullptr, 16));
        v.qualifierUntouched = f[6] == "~";
        v.qualifier = expand(f[6]);
        v.baseUntouched = f[7] == "~";
        v.base = expand(f[7]);
        rows.push_back(v);
    }
    return rows;
}

} // namespace umtest
