/* The exported entry point: one static working state per loaded library. */
#include "SymbolUnmangler.h"

#include <stdlib.h>

#include "um_state.h"

static UnmangleState g_state;

UnmangleResult UM_STDCALL unmangle(char *source, char *output, uint32_t outputSize,
                                   char *qualifierOut, char *baseNameOut,
                                   int32_t withArguments, int32_t pascalStyle)
{
    return um_run(&g_state, source, output, outputSize, qualifierOut, baseNameOut,
                  withArguments, pascalStyle, getenv);
}
