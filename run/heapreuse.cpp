#include "run/heapreuse.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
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

void reserveForRun(std::size_t bytes)
{
#ifdef __GLIBC__
    // The heap's top grows by that much at once, as address space only, and asks for huge
    // pages: the run's arrays then fault in 2 MB at a time instead of 4 KB.
    void* block = std::malloc(bytes);
    if (!block)
        return;
    constexpr std::uintptr_t huge = 2 << 20;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = (address + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (address + bytes) & ~(huge - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    std::free(block);
#else
    (void)bytes;
#endif
}

void giveBackFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
