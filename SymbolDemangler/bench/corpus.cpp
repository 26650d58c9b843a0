/*
 * Builds a benchmark corpus of Borland-mangled function names, each paired with the same function
 * in Itanium mangling. A seeded xorshift generator drives every choice, so a given seed and count
 * always yield the same list. Pieces carry both manglings side by side: Path joins components into
 * qualified names, named_type wraps them as class types, and argument_type and template_component
 * pick argument types. make_name assembles one function symbol from these, and make_corpus keeps
 * drawing names until enough short ones are collected.
 */
#include "corpus.h"

#include <cstdint>

namespace {

// Deterministic generator (xorshift32): the corpus must not change between
// runs or platforms.
class Random {
public:
    // A zero seed is replaced because xorshift with a zero state would return zero forever.
    explicit Random(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // n must be nonzero; pick passes an array extent, which is never zero.
    size_t below(size_t n) { return next() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }
    // N is deduced from the array, so every table can be picked from without passing its length.
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

private:
    uint32_t state_;
};

// One piece of a name or type in both manglings.
struct Piece {
    std::string borland;
    std::string itanium;
};

// Prefixes the decimal length, e.g. "TForm" becomes "5TForm"; both manglings count names this way.
std::string counted(const std::string &s) { return std::to_string(s.size()) + s; }

// A qualified name as a list of components.
struct Path {
    std::vector<Piece> parts;  // borland: component text; itanium: <source-name>[template args]

    // Joins components with '@', e.g. Vcl, Forms, TForm gives "Vcl@Forms@TForm".
    std::string borland() const {
        std::string s;
        for (const Piece &p : parts) {
            if (!s.empty())
                s += '@';
            s += p.borland;
        }
        return s;
    }
    std::string itanium() const {
        std::string s;
        for (const Piece &p : parts)
            s += p.itanium;
        // Only a name of two or more components is wrapped, e.g. "N3Vcl5Forms5TFormE"; a single
        // component stays bare.
        return parts.size() > 1 ? "N" + s + "E" : s;
    }
};

Piece plain(const std::string &name) { return {name, counted(name)}; }

// Splits the dotted unit name at each '.' and appends the name, e.g. ("Vcl.Forms", "TForm") gives
// three components.
Path path_of(const char *unit, const std::string &name) {
    Path p;
    std::string u = unit;
    size_t start = 0;
    for (;;) {
        size_t at = u.find('.', start);
        // When no '.' is left, at is npos and substr takes the rest of the unit.
        p.parts.push_back(plain(u.substr(start, at - start)));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    p.parts.push_back(plain(name));
    return p;
}

// A class or record type used by name: a length-prefixed name in Borland
// mangling, a (nested) name in Itanium mangling.
Piece named_type(const Path &p) { return {counted(p.borland()), p.itanium()}; }

const char *const kUnits[] = {
    "System", "System.Classes", "System.SysUtils", "System.Generics.Collections", "System.Rtti",
    "Vcl.Forms", "Vcl.Controls", "Vcl.StdCtrls", "Vcl.Graphics", "Vcl.ComCtrls", "Vcl.ExtCtrls",
    "Data.DB", "System.JSON", "System.IOUtils"};
const char *const kClasses[] = {
    "TObject", "TComponent", "TPersistent", "TStrings", "TStringList", "TList", "TForm",
    "TControl", "TWinControl", "TButton", "TEdit", "TCanvas", "TBitmap", "TDataSet", "TField",
    "TStream", "TMemoryStream", "TTreeView", "TRttiContext", "TJSONObject", "TCustomForm",
    "TApplication", "TCollection", "TCollectionItem", "TTimer", "TPanel", "TImage"};
const char *const kMethods[] = {
    "Add", "Insert", "Delete", "Clear", "IndexOf", "GetItem", "SetItem", "LoadFromFile",
    "SaveToStream", "SetBounds", "Paint", "Invalidate", "Assign", "Notification", "KeyDown",
    "MouseMove", "WndProc", "ExecuteAction", "GetText", "SetText", "BeginUpdate", "EndUpdate",
    "FieldByName", "Open", "Close", "Resize", "CreateParams", "Loaded", "DoEnter", "GetCount",
    "SetCapacity", "ReadState", "WriteState", "Changed", "Update", "AddObject", "Exchange"};

struct Builtin {
    const char *borland;
    const char *itanium;
};
// "i" appears three times, so a plain int is drawn 3 times in 18.
const Builtin kBuiltins[] = {
    {"i", "i"}, {"i", "i"}, {"i", "i"}, {"o", "b"}, {"ui", "j"}, {"c", "c"}, {"d", "d"},
    {"pv", "Pv"}, {"l", "l"}, {"s", "s"}, {"uc", "h"}, {"b", "w"}, {"j", "x"}, {"us", "t"},
    {"g", "e"}, {"f", "f"}, {"pxc", "PKc"}, {"pb", "Pw"}};

struct Operator {
    const char *borland;
    const char *itanium;
};
const Operator kOperators[] = {{"asg", "aS"}, {"eql", "eq"}, {"neq", "ne"}, {"add", "pl"},
                               {"sub", "mi"}, {"subs", "ix"}, {"lss", "lt"}, {"call", "cl"}};

Piece class_type(Random &rnd) { return named_type(path_of(rnd.pick(kUnits), rnd.pick(kClasses))); }

Piece string_type() { return named_type(path_of("System", "UnicodeString")); }

// DynamicArray<T>, Set<T, lo, hi>, SmallString<n>, DelphiInterface<I> and a
// generic list class: the template names of the RTL.
Piece template_component(Random &rnd) {
    switch (rnd.below(5)) {
    case 0: {
        // A class element is 2 or more characters long while "i" is one, so the size test below
        // turns only class elements into pointers.
        Piece element = rnd.chance(50) ? Piece{"i", "i"} : class_type(rnd);
        if (element.borland.size() > 1)
            element.borland = "p" + element.borland, element.itanium = "P" + element.itanium;
        return {"%DynamicArray$t" + element.borland + "%", counted("DynamicArray") + "I" + element.itanium + "E"};
    }
    case 1: {
        int high = rnd.chance(50) ? 255 : 31;
        std::string h = std::to_string(high);
        // The upper bound is either 255 or 31, and it appears in both manglings.
        return {"%Set$tuc$iuc$0$iuc$" + h + "%", counted("Set") + "IhLh0ELh" + h + "EE"};
    }
    case 2:
        return {"%SmallString$iuc$255%", counted("SmallString") + "ILh255EE"};
    case 3: {
        Path i = path_of("System", rnd.chance(50) ? "IInterface" : "IUnknown");
        return {"%DelphiInterface$t" + counted(i.borland()) + "%",
                counted("DelphiInterface") + "I" + i.itanium() + "E"};
    }
    default: {
        Piece element = rnd.chance(40) ? Piece{"i", "i"} : class_type(rnd);
        if (element.borland.size() > 1)
            element.borland = "p" + element.borland, element.itanium = "P" + element.itanium;
        return {"%TList__1$" + element.borland + "%", counted("TList__1") + "I" + element.itanium + "E"};
    }
    }
}

Piece template_type(Random &rnd) {
    Path p;
    p.parts.push_back(plain("System"));
    // The template goes under System, so the two-part path gets the nested Itanium form.
    p.parts.push_back(template_component(rnd));
    return named_type(p);
}

Piece argument_type(Random &rnd) {
    // One roll splits into 45% builtins, 25% class pointers, 15% const string references, 8% const
    // template references and 7% plain class references.
    unsigned roll = static_cast<unsigned>(rnd.below(100));
    if (roll < 45) {
        const Builtin &b = rnd.pick(kBuiltins);
        return Piece{b.borland, b.itanium};
    }
    if (roll < 70) {
        Piece c = class_type(rnd);
        return {"p" + c.borland, "P" + c.itanium};
    }
    if (roll < 85) {
        Piece s = string_type();
        return {"rx" + s.borland, "RK" + s.itanium};
    }
    if (roll < 93) {
        Piece t = template_type(rnd);
        return {"rx" + t.borland, "RK" + t.itanium};
    }
    Piece c = class_type(rnd);
    return {"r" + c.borland, "R" + c.itanium};
}

CorpusName make_name(Random &rnd) {
    Path owner = path_of(rnd.pick(kUnits), rnd.pick(kClasses));
    // In 12% of names the owning class becomes a template instance.
    if (rnd.chance(12))
        owner.parts.back() = template_component(rnd);

    // The function's own name: method, constructor, destructor or operator.
    std::string borlandName, itaniumName;
    // Rolls 0-11 give a constructor, 12-19 a destructor, 20-27 an operator and the rest a named
    // method.
    unsigned kind = static_cast<unsigned>(rnd.below(100));
    bool fastcall = rnd.chance(85);
    bool withReturn = false;
    if (kind < 12) {
        borlandName = "$bctr";
        itaniumName = "C2";
    } else if (kind < 20) {
        borlandName = "$bdtr";
        itaniumName = "D2";
    } else if (kind < 28) {
        const Operator &op = rnd.pick(kOperators);
        borlandName = std::string("$b") + op.borland;
        itaniumName = op.itanium;
        withReturn = rnd.chance(50);
    } else {
        const char *method = rnd.pick(kMethods);
        borlandName = method;
        itaniumName = counted(method);
        withReturn = rnd.chance(30);
    }

    // Arguments; Borland mangling refers back to a repeated type by its slot.
    size_t count = borlandName == "$bdtr" ? 0 : rnd.below(5);
    if (borlandName == "$bctr" && count == 0 && rnd.chance(60))
        count = 1;
    std::string borlandArgs, itaniumArgs;
    std::vector<std::string> slots;
    for (size_t i = 0; i < count; ++i) {
        // A VCL constructor takes its owner first.
        Piece t = argument_type(rnd);
        if (borlandName == "$bctr" && i == 0) {
            Piece owner = named_type(path_of("System.Classes", "TComponent"));
            t = {"p" + owner.borland, "P" + owner.itanium};
        }
        // previous stays at slots.size() when no earlier slot matches; that value means no back
        // reference.
        size_t previous = slots.size();
        for (size_t s = 0; s < slots.size(); ++s) {
            // Only types longer than 2 characters are referenced back, so short builtins are
            // always written out. For example, a second "p15Vcl@Forms@TForm" becomes "t1".
            if (slots[s] == t.borland && t.borland.size() > 2) {
                previous = s;
                break;
            }
        }
        borlandArgs += previous < slots.size() ? "t" + std::to_string(previous + 1) : t.borland;
        itaniumArgs += t.itanium;
        // Every argument takes a slot, even a repeated one, so slot numbers match argument
        // positions.
        slots.push_back(t.borland);
    }

    CorpusName n;
    n.borland = "@" + owner.borland() + "@" + borlandName + "$q" + (fastcall ? "qr" : "") +
                (count ? borlandArgs : "v");
    if (withReturn) {
        // The Itanium half is left empty because it is never used for the return type.
        Piece r = rnd.chance(50) ? Piece{rnd.pick(kBuiltins).borland, ""} : string_type();
        // (Itanium mangling has no return type for functions that are not templates.)
        n.borland += "$" + r.borland;
    }
    std::string scope;
    for (const Piece &p : owner.parts)
        scope += p.itanium;
    // The owner always has at least a unit and a class, so the N...E wrapping is written here
    // directly.
    n.itanium = "_ZN" + scope + itaniumName + "E" + (count ? itaniumArgs : "v");
    return n;
}

}  // namespace

std::vector<CorpusName> make_corpus(size_t count, unsigned seed) {
    Random rnd(seed);
    std::vector<CorpusName> corpus;
    corpus.reserve(count);
    // Rejected names still advance the generator, so the kept sequence depends only on the seed; a
    // count of 0 returns an empty corpus.
    while (corpus.size() < count) {
        CorpusName n = make_name(rnd);
        // Sources longer than 252 characters get the short parse limits;
        // typical names are far shorter, so keep the corpus typical.
        if (n.borland.size() <= 200)
            corpus.push_back(std::move(n));
    }
    return corpus;
}
