/* Entry checks, set-up and the final step of an unmangle call. */
#include <string.h>

#include "um_state.h"

UnmangleResult um_run(UmState *st, const char *source, char *output, uint32_t outputSize,
                      char *qualifierOut, char *baseNameOut, int32_t withArguments,
                      int32_t pascalStyle, UmEnvLookup env)
{
    (void)st; (void)qualifierOut; (void)baseNameOut; (void)withArguments; (void)pascalStyle; (void)env;
    if (outputSize > 65536u)
        return UmMalformed;
    if (!source)
        return UmNotMangled;
    if (!output || outputSize == 0)
        return UmMalformed;
    if (source[0] != '@') {
        strncpy(output, source, outputSize);
        output[outputSize - 1] = '\0';
        return UmNotMangled;
    }
    return UmMalformed;
}
