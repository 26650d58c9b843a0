/* Types: prefix codes, simple types, length-prefixed names, pointers and
 * references, member pointers, arrays and function types. */
#include "um_io.h"

/* Bits for the prefix codes that decode_type gathers; a repeated prefix sets the same bit again
   and is written only once. */
#define UM_CONST    1
#define UM_VOLATILE 2
#define UM_SIGNED   4
#define UM_UNSIGNED 8

/* Counts above this all behave alike: they run into the end of the source. */
#define UM_COUNT_CAP 100000

/* Rare paths with buffers or many locals stay out of decode_type's frame,
 * which every level of nesting pays for. */
#if defined(__GNUC__)
#define UM_NOINLINE __attribute__((noinline))
#else
#define UM_NOINLINE
#endif

/* Maps a simple type code to its keyword; for 'C' the second letter picks char16_t on 's' and
   char32_t otherwise, and decode_type lets only 's' or 'i' reach here. */
static const char *um_simple_text(char code, char second)
{
    switch (code) {
    case 'v': return "void";
    case 'c': return "char";
    case 'b': return "wchar_t";
    case 's': return "short";
    case 'i': return "int";
    case 'l': return "long";
    case 'f': return "float";
    case 'd': return "double";
    case 'g': return "long double";
    case 'j': return "long long";
    case 'o': return "bool";
    case 'e': return "...";
    case 'C': return second == 's' ? "char16_t" : "char32_t";
    default: return NULL;
    }
}

/* Each text ends in a space so the next inserted word follows it directly; an unknown letter gives
   NULL, which decode_function_type passes over. */
static const char *um_convention_text(char letter)
{
    switch (letter) {
    case 'c': return "__cdecl ";
    case 'p': return "__pascal ";
    case 'r': return "__fastcall ";
    case 'f': return "__fortran ";
    case 's': return "__stdcall ";
    case 'y': return "__syscall ";
    case 'i': return "__interrupt ";
    default: return NULL;
    }
}

/* A name of counted characters, bounded by an open end instead of a
 * temporary NUL in the source. */
UM_NOINLINE static void decode_counted_name(UnmangleState *st)
{
    int32_t count = 0, end;
    UmOpenName *open;
    /* Reads the decimal count, clamped at UM_COUNT_CAP so that a long run of digits cannot
       overflow int32_t. */
    while (um_is_digit(um_peek(st))) {
        count = count * 10 + (um_peek(st) - '0');
        if (count > UM_COUNT_CAP)
            count = UM_COUNT_CAP;
        um_advance(st);
    }
    /* The name must lie before the innermost open name's end (no NUL comes
     * before it) and the parse limit; the first position past either decides,
     * the limit when both are the same. */
    end = st->index + count;
    /* A count of 0 skips both checks and opens an empty range at the cursor. */
    if (count > 0) {
        int32_t pastLimit = st->limit > st->index ? st->limit : st->index;
        int32_t pastStop = st->stop > st->index ? st->stop : st->index;
        /* Example: index 10, count 5, limit 12 and stop 13 give end 15; the limit is crossed
           first, so unmangle_limit is called. With limit 14 the stop is crossed first and error
           464 follows. */
        if (pastLimit < end && pastLimit <= pastStop)
            unmangle_limit(st);
        if (pastStop < end)
            unmangle_fail(st, 464);
    }
    /* The open entry saves the outer stop and typeCode; stop is narrowed to end so decode_name
       cannot read past the counted characters. */
    open = &st->open[st->openCount++];
    open->end = end;
    open->outerStop = st->stop;
    open->savedType = st->typeCode;
    st->stop = end;

    decode_name(st, 0);

    --st->openCount;
    st->stop = open->outerStop;
    st->typeCode = open->savedType;
    /* The name must use exactly count characters; a name that stops short also fails. */
    if (st->index != end)
        unmangle_fail(st, 498);
}

UM_NOINLINE static void insert_before(UnmangleState *st, char *insertAt, const char *convention,
                             const char *saveregs, int withReturnType)
{
    /* start is the current end of output; the inserted text is built there first and then moved to
       insertAt. */
    char *start = st->out;
    size_t n;
    if (withReturnType) {
        /* Marks are not shifted while the return type decodes, so insertions inside it leave the
           name's marks alone. */
        int32_t saved = st->shiftMarks;
        st->shiftMarks = 0;
        decode_type(st, start, 0);
        st->shiftMarks = saved;
        um_put(st, ' ');
    }
    if (convention)
        um_append_str(st, convention);
    if (saveregs)
        um_append_str(st, saveregs);
    n = (size_t)(st->out - start);
    if (n >= UM_SCRATCH_SIZE)
        unmangle_fail(st, 386);
    /* Example: with "A::B::f(char *)" between insertAt and start and "int __stdcall __saveregs "
       built (n = 25), the 15 bytes move right by 25 and the built text goes in front; it passes
       through scratch because the ranges overlap. */
    memcpy(st->scratch, start, n);
    memmove(insertAt + n, insertAt, (size_t)(start - insertAt));
    memcpy(insertAt, st->scratch, n);
    /* Only an insertion in front of the name moves its marks; insertions
     * behind it (inside template arguments, array elements, pointees)
     * leave them where they are. */
    if (st->shiftMarks && insertAt <= st->nameStart) {
        char **marks[5];
        int m;
        marks[0] = &st->nameStart;
        marks[1] = &st->lastSeparator;
        marks[2] = &st->prevSeparator;
        marks[3] = &st->baseNameStart;
        marks[4] = &st->nameEnd;
        for (m = 0; m < 5; ++m)
            if (*marks[m] != NULL && *marks[m] >= insertAt)
                *marks[m] += n;
    }
}

UM_NOINLINE static void decode_function_type(UnmangleState *st, char *insertAt)
{
    const char *convention = NULL, *saveregs = NULL;
    int32_t saved;
    int withReturnType = 0;
    /* Skips the 'q'; each following "q" plus a letter sets the saveregs text on 'g' or a calling
       convention, the last convention winning, and unknown letters are passed over. */
    um_advance(st);
    while (um_peek(st) == 'q') {
        char letter;
        um_advance(st);
        letter = um_peek(st);
        if (letter == '\0')
            break;
        if (letter == 'g')
            saveregs = "__saveregs ";
        else if (um_convention_text(letter))
            convention = um_convention_text(letter);
        um_advance(st);
    }
    um_put(st, '(');
    saved = st->shiftMarks;
    st->shiftMarks = 0;
    /* Arguments decode with mark shifting off, so a return type inserted inside an argument does
       not move the name's marks. */
    decode_arg_list(st, '$', 0);
    um_put(st, ')');
    st->shiftMarks = saved;
    um_limit_check(st);
    /* A '$' after the arguments introduces the return type. Example: "qqsqgpc$i" gives __stdcall,
       __saveregs and "(char *)", and then "int " is moved in front, as in "int __stdcall
       __saveregs A::B::f(char *)". */
    if (um_peek(st) == '$') {
        um_advance(st);
        withReturnType = 1;
    }
    if (withReturnType || convention || saveregs)
        insert_before(st, insertAt, convention, saveregs, withReturnType);
}

UM_NOINLINE static void decode_array_type(UnmangleState *st)
{
    /* Dimension text is collected here and written only after the element type, which has to come
       first in the output. */
    char dims[UM_DIM_TEXT_MAX + 1];
    size_t n = 0;
    size_t d;
    char c;
    for (;;) {
        um_advance(st); /* the "a" */
        /* Every write checks n first, which keeps n at most UM_DIM_TEXT_MAX and inside dims. */
        if (n == UM_DIM_TEXT_MAX)
            unmangle_limit(st);
        dims[n++] = '[';
        /* One leading '0' is dropped: "a0$" gives "[]" and "a05$" gives "[5]". */
        if (um_peek(st) == '0')
            um_advance(st);
        while ((c = um_peek(st)) != '$') {
            if (c == '\0')
                goto element; /* the element type then reports the end */
            if (n == UM_DIM_TEXT_MAX)
                unmangle_limit(st);
            dims[n++] = c;
            um_advance(st);
        }
        um_advance(st);
        if (n == UM_DIM_TEXT_MAX)
            unmangle_limit(st);
        dims[n++] = ']';
        /* Example: "a3$a4$i" collects "[3][4]", decodes "int", and writes "int[3][4]". */
        if (um_peek(st) != 'a')
            break;
    }
element:
    decode_type(st, st->out, 0);
    for (d = 0; d < n; ++d)
        um_put(st, dims[d]);
}

void decode_type(UnmangleState *st, char *insertAt, int suppressVoid)
{
    int flags = 0;
    /* budget caps how many prefix codes one type may carry; going past it gives error 418. */
    int budget = UM_PREFIX_BUDGET;
    char c, path;
    char *classText = NULL;
    uint32_t classLength = 0;

    um_limit_check(st);
    for (;;) {
        c = um_peek(st);
        if (c == 'u')
            flags |= UM_UNSIGNED;
        else if (c == 'z')
            flags |= UM_SIGNED;
        else if (c == 'x')
            flags |= UM_CONST;
        else if (c == 'w')
            flags |= UM_VOLATILE;
        else if (c == 'y') {
            um_advance(st);
            c = um_peek(st);
            /* 'y' needs 'f' or 'n' next; the shared advance below then skips that letter. */
            if (c != 'f' && c != 'n')
                unmangle_fail(st, 430);
            UM_APPEND_LIT(st, "__closure");
        } else
            break;
        um_advance(st);
        if (--budget == 0)
            unmangle_fail(st, 418);
    }

    if (um_is_digit(c)) {
        /* A counted name returns at once, so the flags gathered above are not written for it. */
        decode_counted_name(st);
        return;
    }

    st->typeCode = c;
    path = c;
    switch (c) {
    case 'v': case 'c': case 'b': case 's': case 'i': case 'l':
    case 'f': case 'd': case 'g': case 'j': case 'o': case 'e':
    case 'C': {
        char second = '\0';
        if (c == 'C') {
            um_advance(st);
            second = um_peek(st);
            if (second != 's' && second != 'i')
                unmangle_fail(st, 529);
        }
        /* Qualifiers go in front in a fixed order, so "xuc" gives "const unsigned char"; the
           return below skips the trailing qualifiers at the end of the function. */
        if (flags & UM_CONST)
            UM_APPEND_LIT(st, "const ");
        if (flags & UM_VOLATILE)
            UM_APPEND_LIT(st, "volatile ");
        if (flags & UM_SIGNED)
            UM_APPEND_LIT(st, "signed ");
        if (flags & UM_UNSIGNED)
            UM_APPEND_LIT(st, "unsigned ");
        /* With suppressVoid set, a 'v' writes only its prefixes. */
        if (!(suppressVoid && c == 'v'))
            um_append_str(st, um_simple_text(c, second));
        um_advance(st);
        return;
    }

    /* '$' and '%' write nothing and leave the cursor on that character for the caller to read. */
    case '$':
    case '%':
        break;

    case 'M': {
        char *classStart;
        um_advance(st);
        classStart = st->out;
        decode_type(st, classStart, 0);
        classLength = (uint32_t)(st->out - classStart);
        if (classLength > UM_CLASS_TEXT_MAX)
            classLength = UM_CLASS_TEXT_MAX;
        /* Held apart so that nothing in the pointee can change it. */
        if (classLength > UM_CLASS_TEXT_POOL - st->classTextTop)
            unmangle_limit(st);
        /* classText comes from a pool used as a stack: the top grows here and shrinks after the
           pointee, so nested member pointers each get their own slice. */
        classText = st->classText + st->classTextTop;
        memcpy(classText, classStart, classLength);
        st->classTextTop += classLength;
        /* The class text is taken out of the output and written again from classText after the
           pointee. */
        st->out = classStart;
        um_limit_check(st);
        if (um_peek(st) == 'w') {
            flags |= UM_VOLATILE;
            um_advance(st);
        } else if (um_peek(st) == 'x') {
            flags |= UM_CONST;
            um_advance(st);
        }
    }
    /* fall through */
    case 'p':
    case 'r':
    case 'h':
        /* 'M' has already advanced past its letter before decoding the class. */
        if (c != 'M')
            um_advance(st);
        /* A function pointee gets "(*)", or for 'M' the class and separator inside the
           parentheses, and path becomes 'q' so no suffix follows. Example: "pqi$v" gives "(*)",
           then the argument list, then "void " moved to insertAt in front. */
        if (um_peek(st) == 'q') {
            um_put(st, '(');
            if (path == 'M') {
                append_output(st, classText, classLength);
                um_append_separator(st);
            }
            um_put(st, '*');
            um_put(st, ')');
            path = 'q';
            st->typeCode = 'q';
        }
        /* The pointee decodes with the same insertAt, so a function's return type lands before the
           whole pointer text. */
        decode_type(st, insertAt, 0);
        /* Restores typeCode, which the pointee overwrote. */
        st->typeCode = path;
        switch (path) {
        case 'r':
            um_put(st, '&');
            break;
        case 'h':
            UM_APPEND_LIT(st, "&&");
            break;
        case 'p':
            UM_APPEND_LIT(st, " *");
            break;
        case 'M':
            if (classLength == 0)
                unmangle_fail(st, 618);
            um_put(st, ' ');
            append_output(st, classText, classLength);
            um_append_separator(st);
            um_put(st, '*');
            break;
        default:
            break;
        }
        /* Pops this type's class text off the pool. */
        if (c == 'M')
            st->classTextTop -= classLength;
        break;

    case 'a':
        decode_array_type(st);
        break;

    case 'q':
        decode_function_type(st, insertAt);
        break;

    default:
        unmangle_fail(st, 725);
    }

    /* Trailing qualifiers follow compound types: "xpc" gives "char * const". */
    if (flags & UM_CONST)
        UM_APPEND_LIT(st, " const");
    if (flags & UM_VOLATILE)
        UM_APPEND_LIT(st, " volatile");
}
