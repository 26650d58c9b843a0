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

/* The length of the longest prefix of p[0, len) holding neither a nor b.
 * Eight characters at a time while eight remain within len, so nothing
 * outside p[0, len) is read. */
static inline int32_t um_span_until_either(const char *p, int32_t len, char a, char b)
{
    const uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const uint64_t wa = ones * (unsigned char)a, wb = ones * (unsigned char)b;
    int32_t n = 0;
    while (len - n >= 8) {
        uint64_t v, xa, xb, hit;
        memcpy(&v, p + n, 8);
        xa = v ^ wa;
        xb = v ^ wb;
        /* The lowest flagged byte is exactly the first equal one (a borrow
         * can only flag bytes above a true zero). */
        hit = ((xa - ones) & ~xa & highs) | ((xb - ones) & ~xb & highs);
        if (hit) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return n + (int32_t)(__builtin_ctzll(hit) >> 3);
#else
            break;
#endif
        }
        n += 8;
    }
    while (n < len && p[n] != a && p[n] != b)
        ++n;
    return n;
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
    /* No NUL comes before `stop` (see um_peek_at): only a or b ends the span. */
    n = um_span_until_either(p, bound - st->index, a, b);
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
