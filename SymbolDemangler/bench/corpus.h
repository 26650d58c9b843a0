// A generated corpus of typical symbol names, the same on every run: Delphi
// RTL and VCL style methods (qualified by unit namespaces, __fastcall, with
// arguments), constructors, destructors, operators and templates. Each
// entry also carries the same function in Itanium mangling, so that the
// reference demangler gets names of similar shape and length.
#ifndef BENCH_CORPUS_H
#define BENCH_CORPUS_H

#include <string>
#include <vector>

struct CorpusName {
    std::string borland;   // "@Vcl@Forms@TForm@$bctr$qqrp25System@Classes@TComponent"
    std::string itanium;   // "_ZN3Vcl5Forms5TFormC2EPN6System7Classes10TComponentE"
};

std::vector<CorpusName> make_corpus(size_t count, unsigned seed);

#endif
