// The memory that the regex engine allocates.
//
// The engine allocates in the middle of a search: for each subroutine call
// or recursion, whose saved offsets do not fit its small stack buffer once
// the offset vector holds more than ten matches, and for a larger offset
// vector where the pattern refers back to a group beyond it. A search that
// runs out of stack is abandoned where it stands (see
// platform::RunGuardedAgainstStackOverflow), which would leave those blocks
// allocated, and an allocation cut short inside the allocator would leave it
// locked for the rest of the run. So the engine allocates through here:
//
//  - close to the end of a guarded stack an allocation is refused, and the
//    engine gives up the search as out of memory, which counts like any
//    other engine limit: no match;
//  - the blocks that a search allocates are kept on a list, and whatever is
//    left on it when the search ends is freed.
#pragma once

namespace tarnwick {

// Routes the engine's allocations through here. Call before the engine
// allocates anything; calling again does nothing.
void RouteEngineAllocations();

// The span of one search: blocks allocated during it and never freed by the
// engine are freed when it ends. Searches on one thread do not nest.
class EngineSearchMemory {
 public:
  EngineSearchMemory();
  ~EngineSearchMemory();
  EngineSearchMemory(const EngineSearchMemory&) = delete;
  EngineSearchMemory& operator=(const EngineSearchMemory&) = delete;
};

}  // namespace tarnwick
