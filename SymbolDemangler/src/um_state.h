/* Working state of one unmangle call, and the decoder's internal interface. */
#ifndef UM_STATE_H
#define UM_STATE_H

#include <stdint.h>

#include "SymbolUnmangler.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef char *(*UmEnvLookup)(const char *name);

typedef struct UmState {
    int placeholder;
} UmState;

UnmangleResult um_run(UmState *st, const char *source, char *output, uint32_t outputSize,
                      char *qualifierOut, char *baseNameOut, int32_t withArguments,
                      int32_t pascalStyle, UmEnvLookup env);

#ifdef __cplusplus
}
#endif

#endif
