/* Template names: "%" name "$" arguments "%", and the argument form of the
 * four Delphi templates. */
#include "um_io.h"

/* Whether the source at the cursor begins with the given text. */
static int um_source_has(const UnmangleState *st, const char *text)
{
    int32_t k;
    /* Compares from the cursor through um_peek_at without moving it and returns 0 at the first
       differing character, so only a full match of text gives 1. */
    for (k = 0; text[k] != '\0'; ++k)
        if (um_peek_at(st, k) != text[k])
            return 0;
    return 1;
}

static int um_is_delphi_template(const UnmangleState *st)
{
    /* Each prefix carries its '$', so a name that only starts like one, such as "SetOf$", fails at
       its fourth character and takes the general argument path. */
    char c = um_peek(st);
    if (c == 'S')
        return um_source_has(st, "Set$") || um_source_has(st, "SmallString$");
    if (c == 'D')
        return um_source_has(st, "DynamicArray$") || um_source_has(st, "DelphiInterface$");
    return 0;
}

static int um_text_ends_with(const UnmangleState *st, char c)
{
    /* Checking out against output first keeps an empty output from being read one byte before its
       start. */
    return st->out > st->output && st->out[-1] == c;
}

void decode_template_name(UnmangleState *st)
{
    int delphi;
    int32_t saved;
    um_limit_check(st);
    /* Must be read before decode_name moves the cursor past the name. */
    delphi = um_is_delphi_template(st);
    decode_name(st, 1);
    um_limit_check(st);
    if (um_peek(st) != '$')
        unmangle_fail(st, 1040);
    um_advance(st);
    /* A space keeps an output that ends in '<' from running into the opening bracket as "<<"; the
       matching check after the arguments does the same for '>', so nested closes read "> >". */
    if (um_text_ends_with(st, '<'))
        um_put(st, ' ');
    um_put(st, '<');
    /* Marks are switched off while the arguments decode and put back afterwards, so names inside
       the brackets record no marks for the enclosing name. */
    saved = st->recordMarks;
    st->recordMarks = 0;
    if (delphi)
        decode_delphi_template_args(st, '%');
    else
        decode_arg_list(st, '%', 1);
    st->recordMarks = saved;
    if (um_text_ends_with(st, '>'))
        um_put(st, ' ');
    um_put(st, '>');
    um_limit_check(st);
    if (um_peek(st) != '%')
        unmangle_fail(st, 1068);
    um_advance(st);
}

void decode_delphi_template_args(UnmangleState *st, char terminator)
{
    int first = 1;
    um_limit_check(st);
    if (um_peek(st) == '\0')
        return;
    for (;;) {
        char kind;
        char *argStart;
        if (um_peek(st) == terminator)
            return;
        if (!first)
            UM_APPEND_LIT(st, ", ");
        first = 0;
        kind = um_peek(st);
        um_advance(st);
        /* Where this argument's text starts; the kinds below reset out to it to drop the text
           decode_type wrote. */
        argStart = st->out;
        switch (kind) {
        case 't':
            /* Example: "ti%" decodes 'i' as "int" here, then meets the terminator, and the list
               ends with the output "int". */
            decode_type(st, st->out, 0);
            break;
        case 'T':
        case 'i':
        case 'e':
        case 'g':
        case 'j':
            /* The type is decoded only to move the cursor past it; resetting out discards its
               text, so only the part after the following '$' is shown, wrapped in "<type ...>" for
               'T'. */
            decode_type(st, st->out, 0);
            st->out = argStart;
            if (um_peek(st) != '$')
                unmangle_fail(st, 803);
            um_advance(st);
            if (kind == 'T')
                UM_APPEND_LIT(st, "<type ");
            copy_until_either(st, '$', '%');
            if (kind == 'T')
                um_put(st, '>');
            break;
        case 'm':
            decode_type(st, st->out, 0);
            st->out = argStart;
            if (um_peek(st) != '$')
                unmangle_fail(st, 813);
            um_advance(st);
            copy_until(st, '$');
            um_append_separator(st);
            um_put(st, '*');
            break;
        default:
            unmangle_fail(st, 832);
        }
        um_limit_check(st);
        /* At the terminator the next turn of the loop returns; otherwise a '$' must separate the
           arguments, and a NUL after it ends the list with no terminator. */
        if (um_peek(st) == terminator)
            continue;
        if (um_peek(st) != '$')
            unmangle_fail(st, 839);
        um_advance(st);
        if (um_peek(st) == '\0')
            return;
    }
}
