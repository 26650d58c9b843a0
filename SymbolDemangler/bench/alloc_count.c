/* Counts heap allocations of the whole process by standing in front of
 * glibc's allocator (the executable's definitions win over libc's). The
 * bench reads the counter around its timed loops. Single-threaded use only. */
#include <stddef.h>

#include "alloc_count.h"

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void *block);

static unsigned long long g_allocations;

unsigned long long bench_allocation_count(void)
{
    return g_allocations;
}

void *malloc(size_t size)
{
    ++g_allocations;
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    ++g_allocations;
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
    ++g_allocations;
    return __libc_realloc(block, size);
}

void *memalign(size_t alignment, size_t size)
{
    ++g_allocations;
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    ++g_allocations;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size)
{
    void *block;
    ++g_allocations;
    block = __libc_memalign(alignment, size);
    if (!block)
        return 12; /* ENOMEM */
    *result = block;
    return 0;
}

void free(void *block)
{
    __libc_free(block);
}
