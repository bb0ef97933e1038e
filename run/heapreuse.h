#pragma once

#include <cstddef>

// Every picture needs tens of megabytes of coefficient arrays. Handed back to the system after
// each picture, that memory returns as fresh pages for the next, each costing a page fault on
// first touch: about a fifth of a run's time. These keep freed memory in one heap while a run
// works, and give it back when it ends.

// Once, at start-up, before any other thread exists.
void keepFreedMemoryForReuse();

// When a run begins: room for about `bytes` of its work, in huge pages where the system
// offers them.
void reserveForRun(std::size_t bytes);

// When a run is over: returns the heap's unused memory to the system.
void giveBackFreedMemory();
