// Files read in blocks, as the program reads them, against the same bytes
// read whole, decoded and split.
//
// Block boundaries are where streaming goes wrong: a CR at the end of a block
// whose LF begins the next, a UTF-8 sequence or a UTF-16 code unit cut in
// two, a line longer than a block. The input is therefore laid out so that
// its interesting bytes fall on or near a multiple of the block size, with
// filler in between. One file is reused by every input. A checker that
// says Stop after a few lines stops the reading early; lines longer than a
// block (bytes or UTF-16) are taken in parts, held whole, or read again, as
// the input says.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/line_checker.h"
#include "common/line_ends.h"
#include "platform/utf8.h"
#include "reference/whole_file.h"
#include "sources/file_stream.h"

namespace {

using tarnwick::Text;
using tarnwick::TextView;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "file_stream_fuzzer: %s\n", what);
  std::abort();
}

Text Decoded(std::string_view bytes) {
  Text text;
  tarnwick::platform::utf8::Decode(bytes, tarnwick::platform::utf8::IllFormed::Replace, text);
  return text;
}

// Takes down every line handed over, whichever way it comes, split by the
// common line splitter.
using Step = tarnwick::SourceStep;

class Recorder final : public tarnwick::LineChecker {
 public:
  Step CheckLine(TextView line, TextView) override {
    lines.emplace_back(line);
    return Next();
  }
  Step CheckLine(tarnwick::EncodedText line, TextView) override {
    lines.push_back(Decoded(line.bytes));
    return Next();
  }
  Step CheckLines(TextView block, TextView) override {
    Check(!block.empty(), "an empty block of lines");
    for (Text& line : tarnwick::SplitLines(block)) lines.push_back(std::move(line));
    return Next();
  }
  Step CheckLines(tarnwick::EncodedText block, TextView) override {
    Check(!block.bytes.empty(), "an empty block of lines");
    Check(block.codePage == tarnwick::platform::kUtf8CodePage, "bytes in another code page");
    for (const std::string& line : tarnwick::SplitLines(block.bytes)) lines.push_back(Decoded(line));
    return Next();
  }

  // Long lines, taken in parts, as bytes or as UTF-16 text: each answer in
  // turn from `longLineAnswers`, two bits a line (refused; held whole after
  // its first part; passed over; written again), the part the line is held
  // whole after from the next bits.
  bool BeginLongLine(tarnwick::platform::CodePage, bool canReadAgain, TextView) override {
    return Begin(canReadAgain, false);
  }
  bool BeginLongTextLine(bool canReadAgain, TextView) override { return Begin(canReadAgain, true); }
  tarnwick::LongLineStep CheckLongLinePart(std::string_view part) override {
    Check(!asText_, "bytes in a line begun as text");
    Check(part.find_first_of("\r\n") == std::string_view::npos, "a line end in a part of a line");
    bytes_ += part;
    return Answer();
  }
  tarnwick::LongLineStep CheckLongLinePart(TextView part) override {
    Check(asText_, "text in a line begun as bytes");
    Check(part.find_first_of(u"\r\n") == TextView::npos, "a line end in a part of a line");
    text_ += part;
    return Answer();
  }
  tarnwick::LongLineEnd EndLongLine() override {
    if (answer_ == 1) return tarnwick::LongLineEnd::HoldWhole;
    if (answer_ == 3) {
      writtenBytes_.clear();
      writtenText_.clear();
      return tarnwick::LongLineEnd::WriteAgain;
    }
    lines.push_back(Parts());
    return Next() == Step::Stop ? tarnwick::LongLineEnd::Stop : tarnwick::LongLineEnd::Continue;
  }
  void WriteLongLinePart(std::string_view part) override { writtenBytes_ += part; }
  void WriteLongLinePart(TextView part) override { writtenText_ += part; }
  Step EndWrittenLine() override {
    Check(writtenBytes_ == bytes_ && writtenText_ == text_, "a line written again differs from its parts");
    lines.push_back(Parts());
    return Next();
  }

  // Output held back for a file with the UTF-8 mark; it can hold no more
  // once `spillAfter` lines are in (0: never), so that the rest of the file
  // is checked ahead.
  void HoldOutput() override {
    Check(!holding && !released, "output held twice");
    holding = true;
  }
  bool CanHoldMore(std::size_t) override { return spillAfter == 0 || lines.size() < spillAfter; }
  void ReleaseHeldOutput() override {
    Check(holding, "output released that was not held");
    holding = false;
    released = true;
  }
  std::size_t spillAfter = 0;
  bool holding = false;
  bool released = false;

  // Stop once `settleAfter` lines are in (0: never), as a checker that needs
  // no more of the file says.
  std::size_t settleAfter = 0;
  std::vector<Text> lines;
  std::uint64_t longLineAnswers = 0;

 private:
  Step Next() const { return settleAfter > 0 && lines.size() >= settleAfter ? Step::Stop : Step::Continue; }

  bool Begin(bool canReadAgain, bool asText) {
    Check(canReadAgain, "a regular file that cannot be read again");
    answer_ = longLineAnswers & 3;
    longLineAnswers = (longLineAnswers >> 2) | (longLineAnswers << 62);
    partsLeft_ = (longLineAnswers & 3) + 1;
    asText_ = asText;
    bytes_.clear();
    text_.clear();
    return answer_ != 0;
  }
  tarnwick::LongLineStep Answer() {
    return answer_ == 1 && --partsLeft_ == 0 ? tarnwick::LongLineStep::HoldWhole
                                              : tarnwick::LongLineStep::PassOver;
  }
  Text Parts() const { return asText_ ? text_ : Decoded(bytes_); }

  int answer_ = 0;
  std::uint64_t partsLeft_ = 0;
  bool asText_ = false;
  std::string bytes_;
  Text text_;
  std::string writtenBytes_;
  Text writtenText_;
};

// The size of the first read; later reads end near multiples of it, less
// the part of a line carried over, which filler keeps short.
constexpr std::size_t kBlockSize = 128 << 10;
const char* const kMarks[] = {"", "", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};

// The file: a byte-order mark, then pieces of the input, each placed so that
// it ends a few bytes before or after a block boundary, with filler made of
// a short piece of the input repeated.
std::string FileBytes(FuzzedDataProvider& provider) {
  std::string bytes = provider.PickValueInArray(kMarks);
  // Long enough that even a filler of line ends keeps the number of lines,
  // and the time a run takes, modest.
  const std::string filler = provider.ConsumeRandomLengthString(8) + std::string(56, 'f');
  const int pieces = provider.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < pieces; ++i) {
    const std::string piece = provider.ConsumeRandomLengthString(16);
    const std::size_t boundary = (bytes.size() / kBlockSize + 1) * kBlockSize;
    const std::size_t spread = provider.ConsumeBool() ? 4 : 72;
    const std::size_t end = boundary + provider.ConsumeIntegralInRange<std::size_t>(0, 2 * spread) - spread;
    while (bytes.size() + piece.size() < end) {
      bytes += filler;
    }
    bytes.resize(std::max(end, piece.size()) - piece.size());
    bytes += piece;
  }
  bytes += provider.ConsumeRemainingBytesAsString();
  return bytes;
}

std::string filePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char path[] = "/tmp/tarnwick-file-stream-XXXXXX";
  const int file = mkstemp(path);
  if (file < 0) std::abort();
  close(file);
  filePath = path;
  std::atexit([] { std::filesystem::remove(filePath); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::size_t settleAfter = provider.ConsumeIntegralInRange<std::size_t>(0, 3) == 0
                                      ? provider.ConsumeIntegralInRange<std::size_t>(1, 4)
                                      : 0;
  const std::uint64_t longLineAnswers = provider.ConsumeIntegral<std::uint64_t>();
  const std::size_t spillAfter = provider.ConsumeIntegralInRange<std::size_t>(0, 8);
  const std::string bytes = FileBytes(provider);
  {
    FILE* file = std::fopen(filePath.c_str(), "wb");
    Check(file != nullptr, "cannot write the file");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  std::vector<Text> expected;
  bool refused = false;
  try {
    expected = tarnwick::SplitLines(TextView(tarnwick::reference::DecodeText(bytes)));
  } catch (const tarnwick::Error& error) {
    Check(error.Kind() == tarnwick::ErrorKind::EEncodingError, "whole decoding raised another error");
    refused = true;
  }

  Text name;
  tarnwick::platform::utf8::Decode(filePath, tarnwick::platform::utf8::IllFormed::Lossless, name);
  Recorder recorder;
  recorder.settleAfter = settleAfter;
  recorder.longLineAnswers = longLineAnswers;
  recorder.spillAfter = spillAfter;
  // A buffer of its own, so that every file is read in blocks of the first
  // size, whatever line an earlier file made it grow for.
  tarnwick::FileReadBuffer buffer;
  try {
    tarnwick::StreamFileLines(name, recorder, buffer);
  } catch (const tarnwick::Error& error) {
    Check(error.Kind() == tarnwick::ErrorKind::EEncodingError, "streaming raised another error");
    Check(refused, "streaming refused a file that decodes whole");
    Check(!recorder.released, "output released before the file was refused");
    return 0;
  }
  Check(!refused, "streaming accepted a file that does not decode whole");
  Check(!recorder.holding, "output still held at the end of the file");
  Check(recorder.released == bytes.starts_with("\xEF\xBB\xBF"), "output held for a file without the UTF-8 mark");
  if (settleAfter == 0 || expected.size() <= settleAfter) {
    Check(recorder.lines == expected, "streamed lines differ from the whole file's lines");
  } else {
    // Stopped early: at least the lines it was waiting for, all of them right.
    Check(recorder.lines.size() >= settleAfter && recorder.lines.size() <= expected.size() &&
              std::equal(recorder.lines.begin(), recorder.lines.end(), expected.begin()),
          "the lines streamed before settling are not the file's first lines");
  }
  return 0;
}
