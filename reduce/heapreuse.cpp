#include "reduce/heapreuse.h"

#include <climits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void keepFreedMemoryForReuse()
{
#ifdef __GLIBC__
    // One arena: each thread's own arena maps a large block afresh every time. Large blocks
    // from the heap rather than their own mappings, and no trimming of the heap's top while
    // a run works.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

void giveBackFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
