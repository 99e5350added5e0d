#include "search/searcher.h"

#include <utility>

#include "common/errors.h"
#include "common/line_ends.h"
#include "search/long_line.h"

namespace tarnwick {

// The output of a source with strict UTF-8, withheld while its lines are
// searched and checked in the same read (the reader checks every read): a
// malformed source must write nothing, and only its end tells. Where more
// cannot be withheld, or at a line longer than a block, the withholding
// ends: the rest of the source is then checked first, and the search goes
// on where it was, reading again what it checks again.
class Searcher::WithheldOutput {
 public:
  WithheldOutput(UnitReader<char>& reader, Reporter& reporter, const LineMatcher& matcher)
      : reader_(reader), reporter_(reporter), matcher_(matcher) {
    reporter_.Withhold();
  }

  // Before bytes are searched, which the reader has checked: true where
  // their output can be withheld; otherwise checks the rest of the source
  // first and rewinds the reader to their start, with nothing kept, and
  // returns false.
  bool CanWithholdOrRewind(std::string_view bytes) {
    if (!withholding_) return true;
    // A block holds at most as many lines as bytes; a pattern error would
    // come at its first line, and must not come before the source's own.
    if (!reporter_.CanWithhold(bytes.size()) || !matcher_.Compiles()) {
      CheckTheRestAhead();
      return false;
    }
    return true;
  }

  // Checks from the reader's kept bytes to the end of the source and lets
  // the output go; the reader is left where it was, with nothing kept.
  void CheckTheRestAhead() {
    if (!withholding_) return;
    const std::uint64_t offset = reader_.Offset();
    reader_.RestartAt(offset);
    while (reader_.ReadMore()) reader_.Consume(reader_.Units().size());
    reader_.RestartAt(offset);
    Release();
  }

  // At the end of the source, every byte checked.
  void Release() {
    if (!withholding_) return;
    withholding_ = false;
    reporter_.Release();
  }

 private:
  UnitReader<char>& reader_;
  Reporter& reporter_;
  const LineMatcher& matcher_;
  bool withholding_ = true;
};

Searcher::Searcher(const RunRequest& request, Reporter& reporter, std::size_t blockSize, LineRangeBounds ranges)
    : reporter_(reporter),
      inverse_(request.Inverse),
      matcher_(request.Pattern, request.CaseInsensitive, blockSize / 2),
      filter_(matcher_, reporter_, request.Inverse),
      blockSize_(blockSize),
      ranges_(std::move(ranges)) {}

void Searcher::Search(ByteSource& source) {
  traits_ = &source.Traits();
  reporter_.BeginSource(traits_->name);
  switch (traits_->encoding) {
    case SourceEncoding::CodePage: {
      UnitReader<char> reader(source, blockSize_, bytes_, bytes_);
      SearchUnits(reader, nullptr);
      break;
    }
    case SourceEncoding::StrictUtf8: SearchStrictUtf8(source); break;
    case SourceEncoding::StrictUtf8CheckedAhead: {
      UnitReader<char> reader(source, blockSize_, bytes_, bytes_);
      SearchUnits(reader, nullptr);
      break;
    }
    case SourceEncoding::Utf16LittleEndian:
    case SourceEncoding::Utf16BigEndian: {
      UnitReader<char16_t> reader(source, blockSize_ / 2, text_, bytes_);
      SearchUnits(reader, nullptr);
      break;
    }
  }
  if (traits_->readToEnd) {
    bytes_.Reserve(blockSize_);
    while (source.Read(bytes_.Data(), blockSize_) > 0) {
    }
  }
}

// A source that can be read again is checked as it is searched; any other
// is read whole, and so checked, first.
void Searcher::SearchStrictUtf8(ByteSource& source) {
  UnitReader<char> reader(source, blockSize_, bytes_, bytes_);
  if (traits_->canReadAgain) {
    WithheldOutput withheld(reader, reporter_, matcher_);
    SearchUnits(reader, &withheld);
    return;
  }
  while (reader.ReadMore()) {
  }
  SearchUnits(reader, nullptr);
}

template <typename Char>
void Searcher::SearchUnits(UnitReader<Char>& reader, WithheldOutput* withheld) {
  const std::size_t blockUnits = blockSize_ / sizeof(Char);
  const UnitText<Char> text(*traits_);
  bool more = true;
  std::size_t searchedTo = 0;  // kept units already known to hold no line end
  bool wholeLine = false;      // the unfinished line is held whole
  for (;;) {
    const std::basic_string_view<Char> units = reader.Units();
    const std::size_t end = more ? WholeLinesEnd(units, searchedTo) : units.size();
    if (end > 0) {
      if constexpr (sizeof(Char) == 1) {
        if (withheld != nullptr && !withheld->CanWithholdOrRewind(units.substr(0, end))) {
          searchedTo = 0;
          more = reader.ReadMore();
          continue;
        }
      }
      const ReportStep step = filter_.CheckLines(units.substr(0, end), text);
      reader.Consume(end);
      if (step == ReportStep::Stop) break;
      wholeLine = false;
    }
    if (!more) break;
    if (!wholeLine && reader.Units().size() >= blockUnits) {
      // A line longer than a block goes out in parts as it is read, which
      // cannot be withheld: the rest of the source is checked first.
      if (withheld != nullptr) withheld->CheckTheRestAhead();
      switch (LongLine<Char>(reader, *traits_, matcher_, filter_, reporter_, inverse_, ranges_).Search()) {
        case LongLineEnd::Stop: return;
        case LongLineEnd::Next: searchedTo = 0; continue;
        case LongLineEnd::HoldWholeFromStart: wholeLine = true; break;
      }
    }
    // A CR kept at the end is looked at again with the unit after it.
    searchedTo = reader.Units().empty() ? 0 : reader.Units().size() - 1;
    more = reader.ReadMore();
  }
  if (withheld == nullptr) return;
  if (more) withheld->CheckTheRestAhead();
  withheld->Release();
}

}  // namespace tarnwick
