/* Working state of one unmangle call, and the decoder's internal interface.
 *
 * Every routine takes the state explicitly: the export owns the one static
 * instance, tests and tools may run their own. The source is only ever read:
 * a length-prefixed name is bounded by a stack of open ends instead of a
 * temporary NUL in the caller's string. */
#ifndef UM_STATE_H
#define UM_STATE_H

#include <setjmp.h>
#include <stdint.h>

#include "SymbolUnmangler.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UM_MAX_OUTPUT      65536u
#define UM_MAX_SOURCE      254
#define UM_SCRATCH_SIZE    65536u
#define UM_MODIFIERS_SIZE  256
#define UM_PREFIX_BUDGET   99
#define UM_DIM_TEXT_MAX    89
#define UM_LIST_SLOTS      250
#define UM_SLOT_POOL       1024
/* Every open name consumed at least one character first. */
#define UM_OPEN_NAMES      (UM_MAX_SOURCE + 2)
/* Member-pointer class texts of the member pointers open at the same time. */
#define UM_CLASS_TEXT_POOL (256u * 1024u)
#define UM_CLASS_TEXT_MAX  65535u

typedef char *(*UmEnvLookup)(const char *name);

typedef struct UmOpenName {
    int32_t end;       /* position of the name's end in the source */
    int32_t outerStop; /* the read bound before this name was opened */
    char savedType;    /* typeCode as it was when the name was opened */
} UmOpenName;

typedef struct UmSlot {
    char *start;
    int32_t length;
} UmSlot;

typedef struct UnmangleState {
    /* Source side. */
    const char *source;
    int32_t index;     /* position of the cursor; the "@" is position 0 */
    int32_t limit;     /* no character at this position or later is examined */
    int32_t stop;      /* reads at this position or later see the end */
    char typeCode;
    int32_t openCount;
    UmOpenName open[UM_OPEN_NAMES];

    /* Output side. */
    char *output;
    char *out;
    char *outEnd;
    char *nameStart;
    char *lastSeparator;
    char *prevSeparator;
    char *baseNameStart;
    char *nameEnd;
    int32_t recordMarks;
    int32_t shiftMarks;
    int32_t pascalStyle;

    UnmangleResult result;
    UmEnvLookup env;
    jmp_buf returnPoint;

    char modifiers[UM_MODIFIERS_SIZE];
    char scratch[UM_SCRATCH_SIZE];

    /* Argument slots: each list takes its slots from the top of the pool. */
    uint32_t slotTop;
    UmSlot slots[UM_SLOT_POOL];

    /* Class texts of open member pointers, last in, first out. */
    uint32_t classTextTop;
    char classText[UM_CLASS_TEXT_POOL];
} UnmangleState;

UnmangleResult um_run(UnmangleState *st, const char *source, char *output, uint32_t outputSize,
                      char *qualifierOut, char *baseNameOut, int32_t withArguments,
                      int32_t pascalStyle, UmEnvLookup env);

/* Exits: none of them returns. */
void unmangle_fail(UnmangleState *st, int32_t code);
void unmangle_overflow(UnmangleState *st);
void unmangle_limit(UnmangleState *st);
void um_abandon(UnmangleState *st);

/* The grammar. */
void decode_name(UnmangleState *st, int stopAtDollar);
void decode_template_name(UnmangleState *st);
void decode_delphi_template_args(UnmangleState *st, char terminator);
void decode_type(UnmangleState *st, char *insertAt, int suppressVoid);
void decode_arg_list(UnmangleState *st, char terminator, int templateArgs);

#ifdef __cplusplus
}
#endif

#endif
