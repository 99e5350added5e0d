// The standard-input source on random bytes, delivered in reads of random
// sizes taken into room of random sizes, with end of data and read failures
// in random places.
//
// Its lines, split as the search splits them, are compared with a reference
// that applies the rules of standard input to
// the whole input at once: LF or CR LF ends a line, a CR that no LF follows
// is dropped, a 0x1A ends the line it stands in and, at the start of a line,
// the input. End of data behaves as a 0x1A that is not part of the data, and
// every read after it is asked for anew, so an empty read in the middle is
// written into the reference's input as such a mark. A failed read loses the
// line being gathered and raises EInOutError.
//
// A pipe is also read ahead on a thread of its own, in blocks and a ring of
// random small sizes, which must give the same bytes, the same failure and
// the same reads after the end of the script.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "platform/platform.h"
#include "common/line_ends.h"
#include "sources/read_ahead_stdin_source.h"
#include "sources/stdin_source.h"
#include "support/scripted_stream.h"
#include "support/waited_threads.h"

namespace {

using tarnwick::Text;
using tarnwick::testing::ScriptedStream;
namespace platform = tarnwick::platform;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "stdin_source_fuzzer: %s\n", what);
  std::abort();
}


// One item of the reference's input: a byte, an end-of-data mark, or a
// failed read.
struct Item {
  enum Kind { Byte, EndOfData, Failure } kind;
  unsigned char byte = 0;
};

struct Expected {
  std::vector<Text> lines;
  bool fails = false;
  bool endedAtDataMark = false;    // the input ended at a 0x1A of the data
  std::size_t bytesBeforeEnd = 0;  // data bytes up to and including that 0x1A
};

Expected ReadByReference(const std::vector<Item>& items) {
  Expected out;
  std::size_t i = 0;
  // Past the script every read reports end of data again.
  auto at = [&](std::size_t k) { return k < items.size() ? items[k] : Item{Item::EndOfData}; };
  auto isMark = [](const Item& item) {
    return item.kind == Item::EndOfData || (item.kind == Item::Byte && item.byte == 0x1A);
  };
  std::size_t dataBytes = 0;  // data bytes before position i
  auto advance = [&](std::size_t count) {
    for (std::size_t k = 0; k < count; ++k, ++i) {
      if (at(i).kind == Item::Byte) ++dataBytes;
    }
  };
  for (;;) {
    if (at(i).kind == Item::Failure) {
      out.fails = true;
      return out;
    }
    if (isMark(at(i))) {
      out.endedAtDataMark = at(i).kind == Item::Byte;
      out.bytesBeforeEnd = dataBytes + 1;
      return out;
    }
    std::string line;
    for (;;) {
      const Item item = at(i);
      if (item.kind == Item::Failure) {
        out.fails = true;
        return out;
      }
      if (isMark(item)) {
        advance(1);
        break;
      }
      if (item.byte == '\n') {
        advance(1);
        break;
      }
      if (item.byte == '\r') {
        const Item next = at(i + 1);
        if (next.kind == Item::Failure) {
          out.fails = true;
          return out;
        }
        if (isMark(next) || next.byte == '\n') {
          advance(2);
          break;
        }
        advance(1);
        continue;
      }
      line.push_back(static_cast<char>(item.byte));
      advance(1);
    }
    out.lines.push_back(platform::MultiByteToWideChar(platform::kUtf8CodePage, line));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::size_t capacity = provider.ConsumeIntegralInRange<std::size_t>(1, 300);
  const platform::FileType type = provider.PickValueInArray(
      {platform::FileType::Pipe, platform::FileType::Disk, platform::FileType::Char});
  const std::size_t aheadBlock = provider.ConsumeIntegralInRange<std::size_t>(1, 64);
  const std::size_t aheadBlocks = provider.ConsumeIntegralInRange<std::size_t>(1, 4);
  const std::string input = provider.ConsumeRandomLengthString(4096);

  // The input cut into reads; now and then an empty read (end of data for the
  // moment) or a failed one in between.
  std::deque<ScriptedStream::ReadStep> steps;
  std::vector<Item> items;
  auto deliver = [&](const std::string& piece) {
    steps.push_back({piece});
    for (const char byte : piece) items.push_back({Item::Byte, static_cast<unsigned char>(byte)});
  };
  std::size_t at = 0;
  while (provider.remaining_bytes() > 0) {
    const int what = provider.ConsumeIntegralInRange(0, 15);
    if (what == 0) {
      steps.push_back({});
      items.push_back({Item::EndOfData});
    } else if (what == 1) {
      steps.push_back({"", provider.PickValueInArray<platform::ErrorCode>({5, 6, 1117})});
      items.push_back({Item::Failure});
    } else if (at < input.size()) {
      const std::string piece = input.substr(at, provider.ConsumeIntegralInRange<std::size_t>(1, 2 * capacity));
      at += piece.size();
      deliver(piece);
    }
  }
  if (at < input.size()) deliver(input.substr(at));

  const Expected expected = ReadByReference(items);

  ScriptedStream stream;
  stream.type = type;
  stream.reads = steps;
  int waits = 0;
  tarnwick::StdinSource source(stream, [&waits] { ++waits; });
  std::string bytes;
  bool failed = false;
  try {
    std::string room(capacity, '\0');
    while (const std::size_t count = source.Read(room.data(), capacity)) {
      Check(count <= capacity, "more bytes than room");
      bytes.append(room.data(), count);
      capacity = 1 + (capacity * 7 + count) % 300;
      room.resize(capacity);
    }
  } catch (const tarnwick::Error& error) {
    Check(error.Kind() == tarnwick::ErrorKind::EInOutError, "the source raised another error");
    failed = true;
  }
  Check(bytes.find_first_of("\r\x1A") == std::string::npos, "a CR or a 0x1A delivered");
  Check(bytes.empty() || bytes.back() == '\n' || failed, "the last line delivered without its end");
  // A line cut by a failed read is lost.
  if (failed) bytes.erase(bytes.rfind('\n') + 1);
  std::vector<Text> lines;
  tarnwick::ForEachLine(std::string_view(bytes), [&lines](std::string_view line) {
    lines.push_back(platform::MultiByteToWideChar(platform::kUtf8CodePage, line));
    return true;
  });

  Check(stream.readsIntoNoSpace == 0, "a read into no space");
  Check(stream.writes.empty(), "the source wrote");
  Check(failed == expected.fails, "the source and the reference disagree on failing");
  Check(lines == expected.lines, "the source's lines differ from the reference's");
  const bool mayWait = type != platform::FileType::Disk;
  Check(waits == (mayWait ? stream.readCalls : 0), "output not handed over before a waiting read");
  if (!failed) {
    // The end is asked for once after a last line without a line end, and no
    // more; input that ends at a 0x1A of its own is not read past it, and a
    // seekable one is left just after it.
    Check(stream.readsAfterScript <= 2, "read on after the end of data");
    if (expected.endedAtDataMark) {
      Check(stream.readsAfterScript == 0, "read past the 0x1A that ended the input");
      Check(stream.delivered - stream.seekedBack == expected.bytesBeforeEnd,
            "input not left just after the 0x1A that ended it");
    }
  }

  if (type != platform::FileType::Pipe) return 0;
  ScriptedStream piped;
  piped.type = type;
  piped.reads = std::move(steps);
  std::string aheadBytes;
  bool aheadFailed = false;
  {
    tarnwick::testing::WaitedThreads threads;
    tarnwick::ReadAheadStdinSource ahead(piped, aheadBlock, aheadBlocks, nullptr, threads.Start());
    Check(ahead.Started(), "the reading thread did not start");
    try {
      std::size_t room = capacity;
      std::string into(300, '\0');
      while (const std::size_t count = ahead.Read(into.data(), room)) {
        Check(count <= room, "more bytes than room, read ahead");
        aheadBytes.append(into.data(), count);
        room = 1 + (room * 5 + count) % 300;
      }
    } catch (const tarnwick::Error& error) {
      Check(error.Kind() == tarnwick::ErrorKind::EInOutError, "the source read ahead raised another error");
      aheadFailed = true;
    }
  }
  if (aheadFailed) aheadBytes.erase(aheadBytes.rfind('\n') + 1);
  Check(aheadFailed == failed, "read ahead and read alone disagree on failing");
  Check(aheadBytes == bytes, "read ahead and read alone deliver other bytes");
  Check(piped.readsAfterScript == stream.readsAfterScript, "read ahead, other reads after the end");
  return 0;
}
