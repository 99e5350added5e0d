// Which way lines are searched. Both give the same output, byte for byte, on
// every input; the straightforward way is kept as the reference that tests
// and fuzzers compare the fast way against.
#pragma once

namespace tarnwick {

enum class SearchPath {
  // The pattern compiled once, files streamed, lines that cannot match
  // skipped without running the regex engine.
  Fast,
  // Every file read and decoded whole, every line decoded and searched with a
  // freshly compiled pattern, all its matches counted.
  Straightforward,
};

}  // namespace tarnwick
