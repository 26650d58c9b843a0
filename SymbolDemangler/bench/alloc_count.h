/* Heap allocation counter of the bench (see alloc_count.c). */
#ifndef BENCH_ALLOC_COUNT_H
#define BENCH_ALLOC_COUNT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Number of malloc/calloc/realloc/aligned allocations since the start. */
unsigned long long bench_allocation_count(void);

#ifdef __cplusplus
}
#endif

#endif
