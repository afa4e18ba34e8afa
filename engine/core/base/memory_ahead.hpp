#pragma once
// Fresh memory faulted in ahead of the thread that is about to use it. A page of fresh memory costs
// a page fault at its first touch, which on the virtual machines the engine was measured on takes
// 1.5-3 µs a page: reading a 1 MB ledger touches about a thousand fresh pages, a sixth of a
// `brain status`. Faults on different threads run side by side, so helpers can take them while the
// reading thread does the work that comes before it needs the memory.

#include <cstddef>

namespace morvik::engine {

// Has a couple of helpers fault in about `bytes` of the heap memory that this thread's next
// allocations are handed, from its lowest address up, without writing into any of it. For memory
// the caller allocates and fills in small pieces soon after (the lines and headings of a text just
// read); a single block the size of a mapping of its own takes nothing of it.
//
// Returns at once. Whatever the helpers do or fail to do, the content of every allocation stays as
// it is: a page they reach after its owner touched it is left alone, and one nobody ends up using
// only costs the memory. Nothing is done when no helper can be had or the heap does not hand out
// the memory in one piece; the caller then faults its memory in itself, as without this.
void fault_in_heap_ahead(std::size_t bytes);

}  // namespace morvik::engine
