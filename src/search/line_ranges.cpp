#include "search/line_ranges.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/line_ends.h"
#include "common/utf16_units.h"

namespace tarnwick {

namespace {

constexpr std::uint64_t kNoRange = ~std::uint64_t{0};

// What one range holds, in the order a reading from the start meets it.
struct RangeFinding {
  bool lookedAt = false;
  bool required = false;             // wholly before `end`, or before the failed read
  std::optional<std::uint64_t> end;  // the first line end, or the end of the text
  std::exception_ptr error;          // the read failed before either

  bool Decides(RangesLookFor lookFor) const {
    return end || error || (required && lookFor == RangesLookFor::RequiredOrLineEnd);
  }
};

template <typename Char>
class RangeLook {
 public:
  using View = std::basic_string_view<Char>;

  RangeLook(const TextAtOffsets& text, SourceEncoding encoding, std::uint64_t from,
            const LineMatcher& matcher, RangesLookFor lookFor, const LineRangeBounds& bounds)
      : text_(text),
        bigEndian_(encoding == SourceEncoding::Utf16BigEndian),
        from_(from),
        matcher_(matcher),
        lookFor_(lookFor),
        rangeUnits_(std::max<std::uint64_t>(1, bounds.rangeSize / sizeof(Char))),
        readUnits_(std::max<std::size_t>(1, bounds.readSize / sizeof(Char))),
        readOn_(lookFor == RangesLookFor::LineEnd ? 0 : matcher.RequiredReach() - 1) {}

  // Takes ranges in order until one before them decides; on a thread of
  // its own, a thread without memory for its buffers leaves them to the
  // others.
  void HelpOut() noexcept {
    try {
      Buffers buffers(*this);
      TakeRanges(buffers);
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
  }

  void TakeRanges() {
    Buffers buffers(*this);
    TakeRanges(buffers);
  }

  // No range is started after this.
  void Stop() { decided_.store(0); }
  // Some range is known to decide.
  bool Decided() const { return decided_.load() != kNoRange; }

  // Once every thread is done: the answer of the first range that decides.
  // A range that a thread took and could not keep its finding of is looked
  // at here.
  LineRest Answer() {
    LineRest rest;
    std::unique_ptr<Buffers> buffers;
    for (std::uint64_t index = 0;; ++index) {
      RangeFinding finding;
      if (index < findings_.size() && findings_[index].lookedAt) {
        finding = std::move(findings_[index]);
      } else {
        if (!buffers) buffers = std::make_unique<Buffers>(*this);
        finding = LookAt(index, *buffers);
      }
      rest.required = rest.required || finding.required;
      if (rest.required && lookFor_ == RangesLookFor::RequiredOrLineEnd) return rest;
      if (finding.end) {
        rest.end = *finding.end;
        return rest;
      }
      if (finding.error) std::rethrow_exception(finding.error);
    }
  }

 private:
  // A thread's memory for reading a range a read at a time, the last units
  // of one read kept in front of the next: its bytes, and of UTF-16 its
  // units.
  struct Buffers {
    explicit Buffers(const RangeLook& look)
        : units(look.readOn_ + look.readUnits_),
          bytes(std::make_unique_for_overwrite<char[]>(units * sizeof(Char))) {
      if constexpr (sizeof(Char) == 2) text = std::make_unique_for_overwrite<char16_t[]>(units);
    }
    Char* Units() {
      if constexpr (sizeof(Char) == 1) {
        return bytes.get();
      } else {
        return text.get();
      }
    }
    std::size_t units;
    std::unique_ptr<char[]> bytes;
    std::unique_ptr<char16_t[]> text;
  };

  void TakeRanges(Buffers& buffers) {
    for (;;) {
      const std::uint64_t index = next_.fetch_add(1);
      if (index > decided_.load()) return;
      RangeFinding finding = LookAt(index, buffers);
      const bool decides = finding.Decides(lookFor_);
      Keep(index, std::move(finding));
      if (decides) {
        std::uint64_t decided = decided_.load();
        while (index < decided && !decided_.compare_exchange_weak(decided, index)) {
        }
      }
    }
  }

  // A finding that cannot be kept for want of memory is looked for again
  // by Answer.
  void Keep(std::uint64_t index, RangeFinding finding) {
    try {
      std::lock_guard lock(mutex_);
      if (findings_.size() <= index) findings_.resize(index + 1);
      findings_[index] = std::move(finding);
    } catch (const std::bad_alloc&) {
    }
  }

  RangeFinding LookAt(std::uint64_t index, Buffers& buffers) const {
    RangeFinding finding;
    finding.lookedAt = true;
    const std::uint64_t start = from_ + index * rangeUnits_;
    const std::uint64_t end = start + rangeUnits_ + readOn_;
    Char* const units = buffers.Units();
    std::size_t kept = 0;  // units of the last read, in front of the next
    for (std::uint64_t at = start; at < end;) {
      if (index > decided_.load()) return finding;  // a range before it decides
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(readUnits_, end - at));
      char* const into = sizeof(Char) == 1 ? buffers.bytes.get() + kept : buffers.bytes.get();
      std::size_t count = 0;
      bool atEnd = false;
      try {
        while (count < wanted * sizeof(Char)) {
          const std::size_t got =
              text_.ReadAt(at * sizeof(Char) + count, into + count, wanted * sizeof(Char) - count);
          if (got == 0) {
            atEnd = true;
            break;
          }
          count += got;
        }
      } catch (...) {
        finding.error = std::current_exception();
      }
      // An odd last byte forms no unit.
      if constexpr (sizeof(Char) == 2)
        CopyUtf16Units(std::string_view(into, count), bigEndian_, units + kept);
      const View read(units, kept + count / sizeof(Char));
      const std::size_t lineEnd = LineEnds<Char>(read).Next(kept);
      if (lookFor_ != RangesLookFor::LineEnd && !finding.required) {
        finding.required = matcher_.RequiredOccursIn(read.substr(0, lineEnd));
      }
      const std::uint64_t readFrom = at - kept;
      if (lineEnd < read.size()) {
        finding.end = readFrom + lineEnd;
        finding.error = nullptr;
        return finding;
      }
      if (finding.error || (finding.required && lookFor_ == RangesLookFor::RequiredOrLineEnd)) return finding;
      if (atEnd) {
        finding.end = readFrom + read.size();
        return finding;
      }
      at += count / sizeof(Char);
      kept = std::min(readOn_, read.size());
      std::copy(read.end() - kept, read.end(), units);
    }
    return finding;
  }

  const TextAtOffsets& text_;
  const bool bigEndian_;
  const std::uint64_t from_;
  const LineMatcher& matcher_;
  const RangesLookFor lookFor_;
  const std::uint64_t rangeUnits_;
  const std::size_t readUnits_;
  const std::size_t readOn_;  // units read past a range's end

  std::atomic<std::uint64_t> next_ = 0;            // the next range to take
  std::atomic<std::uint64_t> decided_ = kNoRange;  // the first range known to decide
  std::mutex mutex_;
  std::vector<RangeFinding> findings_;  // by range, under the mutex
};

// The threads that help the searching thread: each starts the next before it
// takes ranges, so that the searching thread starts one and takes ranges at
// once, and a line that ends in the first ranges waits for no more than
// one to start. Joins them, stopping the ranges first where the search ends
// early with an error.
template <typename Char>
class Helpers {
 public:
  Helpers(RangeLook<Char>& look, unsigned count, const ThreadStart& startThread)
      : look_(look), startThread_(startThread), threads_(count) {}
  ~Helpers() {
    if (!done_) look_.Stop();
    Join();
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  // Starts the first; false where it does not start.
  bool Start() { return StartFrom(0); }

  // Each thread's handle is stored by the thread before it, which is
  // joined first.
  void Join() {
    for (std::thread& thread : threads_) {
      if (!thread.joinable()) break;
      thread.join();
    }
    done_ = true;
  }

 private:
  bool StartFrom(std::size_t index) noexcept {
    if (index >= threads_.size()) return false;
    try {
      threads_[index] = startThread_([this, index] {
        if (!look_.Decided()) StartFrom(index + 1);
        look_.HelpOut();
      });
      return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
  }

  RangeLook<Char>& look_;
  const ThreadStart& startThread_;
  std::vector<std::thread> threads_;
  bool done_ = false;
};

}  // namespace

template <typename Char>
std::optional<LineRest> LookThroughRanges(const TextAtOffsets& text, SourceEncoding encoding,
                                          std::uint64_t from, const LineMatcher& matcher,
                                          RangesLookFor lookFor, const LineRangeBounds& bounds) {
  const std::uint64_t size = text.SizeAtOpen();
  const std::uint64_t at = from * sizeof(Char);
  if (bounds.threads < 2 || size < at || size - at < bounds.partsFirst) return std::nullopt;
  const std::uint64_t ranges = (size - at) / std::max<std::uint64_t>(1, bounds.rangeSize) + 1;
  RangeLook<Char> look(text, encoding, from, matcher, lookFor, bounds);
  const unsigned threads = std::min(bounds.threads, kMostThreads);
  Helpers<Char> helpers(look, static_cast<unsigned>(std::min<std::uint64_t>(threads - 1, ranges - 1)),
                        bounds.startThread);
  if (!helpers.Start()) return std::nullopt;
  look.TakeRanges();
  helpers.Join();
  return look.Answer();
}

template std::optional<LineRest> LookThroughRanges<char>(const TextAtOffsets&, SourceEncoding, std::uint64_t,
                                                         const LineMatcher&, RangesLookFor,
                                                         const LineRangeBounds&);
template std::optional<LineRest> LookThroughRanges<char16_t>(const TextAtOffsets&, SourceEncoding,
                                                             std::uint64_t, const LineMatcher&, RangesLookFor,
                                                             const LineRangeBounds&);

}  // namespace tarnwick
