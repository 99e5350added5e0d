#include "search/engine_memory.h"

#include <pcre.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

namespace tarnwick {

namespace {

// More than the allocator needs to run to its end (it may have to map
// memory), with room to spare for a sanitizer's bookkeeping.
constexpr std::size_t kAllocatorHeadroom = 256 * 1024;

// Every engine block starts with this header. Blocks allocated during a
// search are linked into that search's list; any other block is linked to
// itself, so that taking it off a list changes nothing.
struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* previous;
  BlockHeader* next;
};

// The list of the current search's live blocks, with a sentinel that is its
// own neighbour when the list is empty. Null outside a search.
thread_local BlockHeader* searchBlocks = nullptr;

void* Allocate(std::size_t size) {
  if (searchBlocks != nullptr && !platform::GuardedStackHasRoom(kAllocatorHeadroom)) return nullptr;
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (header == nullptr) return nullptr;
  if (searchBlocks == nullptr) {
    header->previous = header->next = header;
  } else {
    header->previous = searchBlocks;
    header->next = searchBlocks->next;
    header->next->previous = header;
    searchBlocks->next = header;
  }
  return header + 1;
}

void Free(void* block) {
  if (block == nullptr) return;
  auto* header = static_cast<BlockHeader*>(block) - 1;
  header->previous->next = header->next;
  header->next->previous = header->previous;
  std::free(header);
}

}  // namespace

void RouteEngineAllocations() {
  static const bool routed = [] {
    pcre16_malloc = Allocate;
    pcre16_free = Free;
    return true;
  }();
  (void)routed;
}

EngineSearchMemory::EngineSearchMemory() {
  static thread_local BlockHeader sentinel{};
  sentinel.previous = sentinel.next = &sentinel;
  searchBlocks = &sentinel;
}

EngineSearchMemory::~EngineSearchMemory() {
  BlockHeader* sentinel = searchBlocks;
  searchBlocks = nullptr;
  for (BlockHeader* header = sentinel->next; header != sentinel;) {
    BlockHeader* next = header->next;
    std::free(header);
    header = next;
  }
}

}  // namespace tarnwick
