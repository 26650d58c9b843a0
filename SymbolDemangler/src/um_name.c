/* Qualified names: components, special names, modifiers, table names,
 * "#$cf$@" and "@@" prefixes. */
#include "um_io.h"

typedef struct UmOperatorRow {
    const char *code;
    const char *text;
} UmOperatorRow;

/* Matched by exact length as well as bytes, so the code "sub" never matches "subs" and the row
   order does not matter. */
static const UmOperatorRow um_operators[] = {
    {"add", "+"},      {"adr", "&"},     {"and", "&"},     {"asg", "="},
    {"land", "&&"},    {"lor", "||"},    {"call", "()"},   {"cmp", "~"},
    {"fnc", "()"},     {"dec", "--"},    {"dele", "delete"}, {"div", "/"},
    {"eql", "=="},     {"geq", ">="},    {"gtr", ">"},     {"inc", "++"},
    {"ind", "*"},      {"leq", "<="},    {"lsh", "<<"},    {"lss", "<"},
    {"mod", "%"},      {"mul", "*"},     {"neq", "!="},    {"new", "new"},
    {"not", "!"},      {"or", "|"},      {"rand", "&="},   {"rdiv", "/="},
    {"rlsh", "<<="},   {"rmin", "-="},   {"rmod", "%="},   {"rmul", "*="},
    {"ror", "|="},     {"rplu", "+="},   {"rrsh", ">>="},  {"rsh", ">>"},
    {"rxor", "^="},    {"subs", "[]"},   {"sub", "-"},     {"xor", "^"},
    {"arow", "->"},    {"nwa", "new[]"}, {"dla", "delete[]"},
};

/* Writes the operator's text in place of its code [code, out). */
static void lookup_operator(UnmangleState *st, char *code)
{
    /* The copied code in [code, out) is overwritten by its text; an unknown code ends the call
       through um_abandon with no status bit set, leaving "operator " written. */
    size_t n = (size_t)(st->out - code);
    size_t i;
    st->out = code;
    for (i = 0; i < sizeof um_operators / sizeof um_operators[0]; ++i) {
        const char *c = um_operators[i].code;
        if (strlen(c) == n && memcmp(c, code, n) == 0) {
            um_append_str(st, um_operators[i].text);
            return;
        }
    }
    um_abandon(st);
}

/* Indexed by (digit + 1) & 7, with bits 1 huge, 2 fastthis, 4 rtti: "0" gives "huge", "3" gives
   "rtti", "7" gives "". */
static const char *const um_modifier_texts[8] = {
    "", "huge", "fastthis", "huge, fastthis",
    "rtti", "huge, rtti", "fastthis, rtti", "huge, fastthis, rtti",
};

/* Consumes c when it is current, otherwise fails with the given code. */
static void um_expect(UnmangleState *st, char c, int32_t code)
{
    if (um_peek(st) != c)
        unmangle_fail(st, code);
    um_advance(st);
}

/* "$" + "x", "b", "o", "e", "v", "d" at a component start. Returns 1 when
 * the special name ended the whole name. */
static int decode_special(UnmangleState *st)
{
    char c = um_peek(st);
    switch (c) {
    /* "$xp$" or "$xt$" writes "__tpdsc__ " and a type, then returns 1 so the whole name ends here. */
    case 'x':
        um_advance(st);
        c = um_peek(st);
        if (c != 'p' && c != 't')
            unmangle_fail(st, 1191);
        um_advance(st);
        um_expect(st, '$', 1180);
        UM_APPEND_LIT(st, "__tpdsc__ ");
        decode_type(st, st->out, 0);
        UM_KIND(st, UmTypeDescriptor);
        return 1;

    case 'b': {
        int32_t afterB;
        char *code;
        um_advance(st);
        afterB = st->index;
        c = um_peek(st);
        /* "$bctr$" and "$bdtr$" only set the kind and leave "$" unread for the component end; any
           other text rewinds to afterB, so "$bcmp$" becomes "operator ~". */
        if (c == 'c' || c == 'd') {
            um_advance(st);
            if (um_peek(st) == 't') {
                um_advance(st);
                if (um_peek(st) == 'r') {
                    um_advance(st);
                    if (um_peek(st) != '$')
                        unmangle_fail(st, 1205);
                    UM_KIND(st, c == 'c' ? UmConstructor : UmDestructor);
                    return 0;
                }
            }
            st->index = afterB;
        }
        UM_APPEND_LIT(st, "operator ");
        code = st->out;
        copy_until(st, '$');
        lookup_operator(st, code);
        UM_KIND(st, UmOperator);
        return 0;
    }

    case 'o':
    case 'e': {
        int32_t saved;
        um_advance(st);
        if (c == 'e')
            UM_APPEND_LIT(st, "explicit ");
        UM_APPEND_LIT(st, "operator ");
        /* Marks are not recorded while the target type decodes, so names inside it cannot move the
           separators or the base name start. */
        saved = st->recordMarks;
        st->recordMarks = 0;
        decode_type(st, st->out, 0);
        st->recordMarks = saved;
        um_limit_check(st);
        if (um_peek(st) != '$')
            unmangle_fail(st, 1250);
        UM_KIND(st, UmConversion);
        return 0;
    }

    case 'v':
    case 'd': {
        char which = c;
        int field;
        um_advance(st);
        c = um_peek(st);
        if (which == 'v' && c == 's') {
            um_advance(st);
            c = um_peek(st);
            if (c != 'f' && c != 'n')
                unmangle_fail(st, 1261);
            um_advance(st);
            UM_APPEND_LIT(st, "__vdthk__");
            UM_KIND(st, UmVdThunk);
            return 0;
        }
        if (c != 'c')
            return 0; /* the letter is judged as the component's end */
        um_advance(st);
        if (!um_is_digit(um_peek(st)))
            unmangle_fail(st, 1270);
        um_advance(st);
        um_expect(st, '$', 1272);
        /* The thunk text is the first character, then three "$"-ended fields: "$vc1$A1$2$3$" gives
           "__thunk__ [A,1,2,3]". */
        UM_APPEND_LIT(st, "__thunk__ [");
        UM_KIND(st, which == 'v' ? UmThunkVc : UmThunkDc);
        /* A thunk cut short by the end of the source ends the name there. */
        c = um_peek(st);
        if (c == '\0')
            return 1;
        um_put(st, c);
        um_put(st, ',');
        um_advance(st);
        for (field = 0; field < 3; ++field) {
            while ((c = um_peek(st)) != '$') {
                if (c == '\0')
                    return 1;
                um_put(st, c);
                um_advance(st);
            }
            um_put(st, field < 2 ? ',' : ']');
            um_advance(st);
        }
        return 1;
    }

    default:
        unmangle_fail(st, 1303);
    }
    return 0;
}

/* "_$" + code letters + "$@": writes the table prefix. */
static void decode_table_name(UnmangleState *st)
{
    /* Two letters pick the middle word and flag; an unknown pair writes "____ " with no flag, and
       all capitals are skipped either way before "$@" is required. */
    static const struct {
        char a, b;
        const char *middle;
        UnmangleResult flag;
    } tables[] = {
        {'C', 'H', "chtbl", UmChtbl}, {'D', 'C', "odtbl", UmOdtbl},
        {'E', 'C', "ectbl", UmEctbl}, {'F', 'L', "frndl", UmFrndl},
        {'T', 'L', "thrwl", UmThrwl},
    };
    char a = um_peek(st);
    char b = a != '\0' ? um_peek_at(st, 1) : '\0';
    size_t i;
    char c;
    UM_APPEND_LIT(st, "__");
    for (i = 0; i < sizeof tables / sizeof tables[0]; ++i) {
        if (tables[i].a == a && tables[i].b == b) {
            st->result |= tables[i].flag;
            um_append_str(st, tables[i].middle);
            break;
        }
    }
    UM_APPEND_LIT(st, "__ ");
    while ((c = um_peek(st)) >= 'A' && c <= 'Z')
        um_advance(st);
    um_expect(st, '$', 1362);
    um_expect(st, '@', 1363);
}

/* Reads components joined by "@" until the end or a "$"; with stopAtDollar a "$" at a component
   start returns unconsumed. */
void decode_name(UnmangleState *st, int stopAtDollar)
{
    um_limit_check(st);
    for (;;) {
        char c;
        /* Reset at every component, so it ends up at the output start of the last one. */
        if (st->recordMarks)
            st->baseNameStart = st->out;
        c = um_peek(st);

        /* A digit records the modifier words and must be followed by the end or "$". */
        if (um_is_digit(c)) {
            strcpy(st->modifiers, um_modifier_texts[(c - '0' + 1) & 7]);
            UM_KIND(st, UmModifierOrEnd);
            um_advance(st);
            c = um_peek(st);
            if (c != '\0' && c != '$')
                unmangle_fail(st, 1121);
        }

        /* A "#" not followed by "$" ends the name with the "#" consumed; "#$cf$@" prefixes
           "__vdflg__ " to the rest. */
        if (c == '#') {
            um_advance(st);
            if (um_peek(st) != '$')
                return;
            um_advance(st);
            um_expect(st, 'c', 1132);
            um_expect(st, 'f', 1133);
            um_expect(st, '$', 1134);
            um_expect(st, '@', 1135);
            UM_APPEND_LIT(st, "__vdflg__ ");
            decode_name(st, 0);
            st->result |= UmVdFlag;
            return;
        } else if (c == '$') {
            if (stopAtDollar)
                return;
            um_advance(st);
            if (decode_special(st))
                return;
        } else if (c == '%') {
            um_advance(st);
            decode_template_name(st);
            um_limit_check(st);
            /* UmTemplate is set only when the template is not followed by "@", that is, when it is
               the last component. */
            if (um_peek(st) != '@')
                st->result |= UmTemplate;
        } else if (c == '@') {
            um_advance(st);
            if (st->pascalStyle) {
                decode_name(st, 0);
            } else {
                UM_APPEND_LIT(st, "__linkproc__ ");
                decode_name(st, 0);
                st->result |= UmLinkProc;
            }
            return;
        } else {
            /* Without "$" after it, the cursor rewinds so the "_" is copied as plain text. */
            if (c == '_') {
                int32_t at = st->index;
                um_advance(st);
                if (um_peek(st) == '$') {
                    um_advance(st);
                    decode_table_name(st);
                    stopAtDollar = 0;
                    continue; /* the table text prefixes the next component */
                }
                st->index = at;
            }
            copy_until_either(st, '@', '$');
        }

        /* End of a component. */
        um_limit_check(st);
        c = um_peek(st);
        if (c == '\0' || c == '$')
            return;
        if (c != '@')
            unmangle_fail(st, 1386);
        um_advance(st);
        /* prevSeparator lets um_after_name copy a constructor's class name: "@A@B@$bctr$" writes
           "A::B::", and prevSeparator + 2 up to lastSeparator is "B". */
        if (st->recordMarks) {
            st->prevSeparator = st->lastSeparator;
            st->lastSeparator = st->out;
        }
        um_append_separator(st);
        /* A trailing "@" with nothing after it makes the kind UmModifierOrEnd. */
        if (um_peek(st) == '\0')
            UM_KIND(st, UmModifierOrEnd);
    }
}
