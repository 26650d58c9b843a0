/* Entry checks, set-up, the decoding steps around the name, the exits with
 * the recovery step, and the final step of an unmangle call. */
#include <string.h>

#include "um_io.h"

/* ---- exits ------------------------------------------------------------ */

static void um_leave(UnmangleState *st)
{
    /* Names still open are closed: typeCode gets the value the outermost
     * one set aside, as if each had been put right on the way out. */
    if (st->openCount > 0) {
        st->typeCode = st->open[0].savedType;
        st->stop = st->open[0].outerStop;
        st->openCount = 0;
    }
    longjmp(st->returnPoint, 1);
}

void unmangle_overflow(UnmangleState *st)
{
    st->result |= UmOutputFull;
    *st->out = '\0';
    um_leave(st);
}

void unmangle_limit(UnmangleState *st)
{
    st->result |= UmInputLimit;
    um_leave(st);
}

void um_abandon(UnmangleState *st)
{
    um_leave(st);
}

static size_t um_format_code(char *to, int32_t code)
{
    char digits[12];
    size_t n = 0, i;
    uint32_t v = (uint32_t)code;
    do {
        digits[n++] = (char)('0' + v % 10u);
        v /= 10u;
    } while (v != 0);
    for (i = 0; i < n; ++i)
        to[i] = digits[n - 1 - i];
    return n;
}

void unmangle_fail(UnmangleState *st, int32_t code)
{
    char *m = st->scratch;
    size_t n = 0;
    m[n++] = '{';
    n += um_format_code(m + n, code);
    if (st->env && st->env("SHOW_TROUBLED_NAME") != NULL) {
        size_t len = strlen(st->source); /* at most 254, checked on entry */
        m[n++] = ':';
        m[n++] = ' ';
        memcpy(m + n, st->source, len);
        n += len;
    }
    m[n++] = '}';
    append_output(st, m, n); /* a cut marker ends the call as output full */
    st->result |= UmMalformed;
    um_leave(st);
}

/* ---- entry ------------------------------------------------------------ */

static UnmangleResult um_copy_through(const char *source, char *output, uint32_t outputSize)
{
    strncpy(output, source, outputSize);
    output[outputSize - 1] = '\0';
    return UmNotMangled;
}

static void um_recover(UnmangleState *st)
{
    if (st->source[st->index] != '\0' || st->typeCode != '\0') {
        if (st->outEnd - st->out >= 4) {
            st->out[0] = '.';
            st->out[1] = '.';
            st->out[2] = '.';
            st->out += 3;
        } else {
            /* Over the last three characters, never before the buffer. */
            char *from = st->out - st->output >= 3 ? st->out - 3 : st->output;
            for (; from < st->out; ++from)
                *from = '.';
        }
    }
}

static void um_copy_mark(char *to, const char *from, const char *end)
{
    size_t n = (size_t)(end - from);
    memmove(to, from, n);
    to[n] = '\0';
}

/* Steps after the name: prefix skip, constructor and destructor names,
 * the function type or the modifiers. */
static void um_after_name(UnmangleState *st, int32_t withArguments)
{
    UnmangleResult kind;
    st->nameEnd = st->out;
    st->recordMarks = 0;
    kind = st->result & UmKindMask;

    if (kind == UmTypeDescriptor || (st->result & UmSpecialMask) != 0) {
        char *p = st->nameStart;
        while (p < st->out && *p != ' ')
            ++p;
        if (p == st->out)
            unmangle_fail(st, 1703);
        st->nameStart = p + 1;
    }

    if (kind == UmDestructor) {
        if (st->pascalStyle)
            UM_APPEND_LIT(st, "Destroy");
        else
            um_put(st, '~');
    }

    if (kind == UmConstructor || kind == UmDestructor) {
        if (st->lastSeparator == NULL) {
            UM_APPEND_LIT(st, "unknown");
        } else if (!st->pascalStyle) {
            const char *from = st->prevSeparator ? st->prevSeparator + 2 : st->nameStart;
            /* A table prefix can leave the start behind the separator: an
             * empty class name then. */
            if (st->lastSeparator > from)
                append_output(st, from, (size_t)(st->lastSeparator - from));
        } else if (kind == UmConstructor) {
            UM_APPEND_LIT(st, "Create");
        }
    }

    um_limit_check(st);

    if (withArguments && um_peek(st) == '$') {
        char c;
        um_advance(st);
        c = um_peek(st);
        if (c != 'q' && c != 'w' && c != 'x')
            unmangle_fail(st, 1778);
        st->shiftMarks = 1;
        decode_type(st, st->nameStart, 0);
        if ((st->result & UmKindMask) == 0)
            UM_KIND(st, UmFunction);
    } else if ((st->result & UmKindMask) == 0) {
        UM_KIND(st, UmOther);
    } else if (st->modifiers[0] != '\0') {
        UM_APPEND_LIT(st, " (");
        um_append_str(st, st->modifiers);
        um_put(st, ')');
    }
}

UnmangleResult um_run(UnmangleState *st, const char *source, char *output, uint32_t outputSize,
                      char *qualifierOut, char *baseNameOut, int32_t withArguments,
                      int32_t pascalStyle, UmEnvLookup env)
{
    size_t length;
    const char *last;

    /* Rejected before anything is set up or written. */
    if (outputSize > UM_MAX_OUTPUT)
        return UmMalformed;
    if (source == NULL)
        return UmNotMangled;
    if (output == NULL || outputSize == 0)
        return UmMalformed;
    if (source[0] != '@')
        return um_copy_through(source, output, outputSize);

    /* memchr stops at the first NUL: nothing past the source's end is read. */
    {
        const char *nul = memchr(source, '\0', UM_MAX_SOURCE + 1);
        length = nul ? (size_t)(nul - source) : UM_MAX_SOURCE + 1;
    }
    if (length > UM_MAX_SOURCE)
        return UmMalformed;

    last = source + length - 1;
    if (um_is_digit(*last)) {
        const char *p = last - 1;
        while (p > source && um_is_digit(*p))
            --p;
        if (*p == '@' && p != source)
            return um_copy_through(source, output, outputSize);
    }

    st->source = source;
    st->limit = length == 254 ? 250 : length == 253 ? 231 : 65536;
    st->typeCode = '\0';
    st->index = 1;
    st->stop = (int32_t)length;
    st->openCount = 0;
    st->output = output;
    st->out = output;
    st->outEnd = output + outputSize - 1;
    st->nameStart = output;
    st->nameEnd = NULL;
    st->baseNameStart = NULL;
    st->lastSeparator = NULL;
    st->prevSeparator = NULL;
    st->recordMarks = 1;
    st->shiftMarks = 0;
    st->pascalStyle = pascalStyle != 0;
    st->result = 0;
    st->env = env;
    st->modifiers[0] = '\0';
    st->slotTop = 0;
    st->classTextTop = 0;

    if (setjmp(st->returnPoint) == 0) {
        st->nameStart = st->out;
        decode_name(st, 0);
        um_after_name(st, withArguments);
    } else {
        um_recover(st);
    }

    if (st->lastSeparator != NULL)
        st->result |= UmQualified;
    *st->out = '\0';
    if (st->result & UmStatusMask)
        return st->result;
    if (qualifierOut && st->lastSeparator && st->lastSeparator >= st->nameStart)
        um_copy_mark(qualifierOut, st->nameStart, st->lastSeparator);
    if (baseNameOut && st->baseNameStart && st->nameEnd && st->nameEnd >= st->baseNameStart)
        um_copy_mark(baseNameOut, st->baseNameStart, st->nameEnd);
    return st->result;
}
