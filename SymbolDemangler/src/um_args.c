/* Argument lists of function types and templates: separators,
 * back-references, const/volatile words and template values. */
#include "um_io.h"

/* The slot a back-reference index character selects, or -1. */
static int32_t um_slot_of(char c)
{
    int32_t v = um_is_digit(c) ? c - '1' : (int32_t)(int8_t)c - 'X';
    return v >= 0 && v < UM_LIST_SLOTS ? v : -1;
}

/* Whether the source from position `from` begins with the bool name. */
static int um_source_is_bool(const UnmangleState *st, int32_t from)
{
    static const char name[] = "4bool";
    int32_t bound = st->stop < st->limit ? st->stop : st->limit;
    int32_t k;
    for (k = 0; k < 5; ++k)
        if (from + k >= bound || st->source[from + k] != name[k])
            return 0;
    return 1;
}

static void decode_template_value(UnmangleState *st, int32_t argPos)
{
    char kind = um_peek(st);
    char closing = '\0';
    if (kind == '\0')
        unmangle_fail(st, 996);
    um_advance(st);
    switch (kind) {
    case 'T':
        UM_APPEND_LIT(st, "<type ");
        closing = '>';
        /* fall through */
    case 'i':
        if (um_source_is_bool(st, argPos)) {
            um_limit_check(st);
            if (um_peek(st) == '0')
                UM_APPEND_LIT(st, "false");
            else
                UM_APPEND_LIT(st, "true");
            um_advance(st);
        } else {
            copy_until(st, '$');
        }
        if (closing)
            um_put(st, closing);
        break;
    case 'e':
    case 'g':
    case 'j':
        copy_until(st, '$');
        break;
    case 'm':
        copy_until(st, '$');
        um_append_separator(st);
        um_put(st, '*');
        break;
    default:
        unmangle_fail(st, 996);
    }
    um_limit_check(st);
    if (um_peek(st) != '$')
        unmangle_fail(st, 1000);
    um_advance(st);
}

void decode_arg_list(UnmangleState *st, char terminator, int templateArgs)
{
    UmSlot *slots;
    int32_t begun = 0;

    um_limit_check(st);
    if (um_peek(st) == '\0')
        return;
    slots = st->slots + st->slotTop;

    for (;;) {
        UmSlot *slot;
        int32_t argPos, k;
        char c;

        if (um_peek(st) == terminator)
            break;
        /* Every argument consumes input (see below), so the 250 slots are
         * never exhausted by a source within the length limit. */
        if (begun == UM_LIST_SLOTS || st->slotTop + (uint32_t)begun >= UM_SLOT_POOL)
            unmangle_limit(st);
        if (begun > 0)
            UM_APPEND_LIT(st, ", ");
        slot = &slots[begun++];
        slot->start = st->out;
        slot->length = 0;
        argPos = st->index;

        /* The list writes const/volatile words only in front of a
         * back-reference or a length-prefixed name; other types write
         * their own, so nothing is written only to be withdrawn. */
        k = 0;
        while ((c = um_peek_at(st, k)) == 'x' || c == 'w')
            ++k;
        if (k > 0 && (c == 't' || um_is_digit(c))) {
            while ((c = um_peek(st)) == 'x' || c == 'w') {
                if (c == 'x')
                    UM_APPEND_LIT(st, "const ");
                else
                    UM_APPEND_LIT(st, "volatile ");
                um_advance(st);
            }
        }

        if (um_peek(st) == 't') {
            int32_t n;
            UmSlot *ref;
            um_advance(st);
            n = um_slot_of(um_peek(st));
            if (n < 0)
                unmangle_fail(st, 919);
            if (n >= begun)
                unmangle_fail(st, 920);
            ref = &slots[n];
            if (ref->length <= 0)
                unmangle_fail(st, 921);
            memcpy(st->scratch, ref->start, (size_t)ref->length);
            append_output(st, st->scratch, (size_t)ref->length);
            um_advance(st);
        } else {
            /* The type reads its prefix codes itself (again, before a
             * length-prefixed name, whose words were written above). */
            st->index = argPos;
            st->slotTop += (uint32_t)begun;
            decode_type(st, st->out, !templateArgs);
            st->slotTop -= (uint32_t)begun;
        }
        slot->length = (int32_t)(st->out - slot->start);

        um_limit_check(st);
        if (templateArgs && um_peek(st) == '$') {
            st->out = slot->start;
            um_advance(st);
            decode_template_value(st, argPos);
            /* A later back-reference repeats the value's text. */
            slot->length = (int32_t)(st->out - slot->start);
        }

        if (um_peek(st) == '\0')
            break;
        /* An argument that consumed nothing (the empty type "%" in a
         * function list) would repeat forever: it ends the list. */
        if (st->index == argPos)
            break;
    }
}
