/* Cursor and writer primitives shared by the decoders. */
#ifndef UM_IO_H
#define UM_IO_H

#include <string.h>

#include "um_state.h"

#define UM_KIND(st, k) ((st)->result = ((st)->result & ~UmKindMask) | (UnmangleResult)(k))

static inline int um_is_digit(char c) { return c >= '0' && c <= '9'; }

/* The current character; 0 at the innermost open name's end or the real end. */
static inline char um_peek(const UnmangleState *st)
{
    return st->index < st->stop ? st->source[st->index] : '\0';
}

/* The character k places ahead, seen through the same bounds and never past
 * the parse limit (such characters read as the end). The source holds no
 * NUL before its scanned length, which bounds `stop`. */
static inline char um_peek_at(const UnmangleState *st, int32_t k)
{
    int32_t p = st->index + k;
    int32_t bound = st->stop < st->limit ? st->stop : st->limit;
    return p < bound ? st->source[p] : '\0';
}

static inline void um_limit_check(UnmangleState *st)
{
    if (st->index >= st->limit)
        unmangle_limit(st);
}

/* Consumes the current character; the end is never consumed. */
static inline void um_advance(UnmangleState *st)
{
    if (st->index < st->stop && st->source[st->index] != '\0')
        ++st->index;
    if (st->index >= st->limit)
        unmangle_limit(st);
}

static inline void um_put(UnmangleState *st, char c)
{
    if (st->out == st->outEnd)
        unmangle_overflow(st);
    *st->out++ = c;
}

/* Appends exactly n bytes; what does not fit is cut and the call ends. */
static inline void append_output(UnmangleState *st, const char *text, size_t n)
{
    size_t room = (size_t)(st->outEnd - st->out);
    if (n > room) {
        memcpy(st->out, text, room);
        st->out = st->outEnd;
        st->result |= UmOutputFull;
        *st->outEnd = '\0';
        unmangle_overflow(st);
    }
    memcpy(st->out, text, n);
    st->out += n;
}

#define UM_APPEND_LIT(st, lit) append_output((st), (lit), sizeof(lit) - 1)

static inline void um_append_str(UnmangleState *st, const char *text)
{
    append_output(st, text, strlen(text));
}

static inline void um_append_separator(UnmangleState *st)
{
    if (st->pascalStyle)
        um_put(st, '.');
    else
        UM_APPEND_LIT(st, "::");
}

/* Copies source characters, one write and one advance each, until the end
 * or one of the stop characters (not consumed). */
static inline void copy_until_either(UnmangleState *st, char a, char b)
{
    const char *p;
    int32_t bound, n, room, take;
    um_limit_check(st);
    p = st->source + st->index;
    bound = st->stop;
    n = 0;
    while (st->index + n < bound) {
        char c = p[n];
        if (c == '\0' || c == a || c == b)
            break;
        ++n;
    }
    /* Characters up to the parse limit, then the ones that fit. */
    take = n;
    if (take > st->limit - st->index)
        take = st->limit - st->index;
    room = (int32_t)(st->outEnd - st->out);
    if (room < take) {
        memcpy(st->out, p, (size_t)room);
        st->out += room;
        st->index += room;
        unmangle_overflow(st);
    }
    memcpy(st->out, p, (size_t)take);
    st->out += take;
    st->index += take;
    if (st->index >= st->limit)
        unmangle_limit(st);
}

static inline void copy_until(UnmangleState *st, char stopChar)
{
    copy_until_either(st, stopChar, stopChar);
}

#endif
