// The Windows command-line splitter on arbitrary command lines.
//
// Whatever the line, no argument comes out empty or holds a quotation mark,
// and the arguments are drawn, in order, from the line's own characters.
// Quoting the arguments again and splitting that line gives them back: every
// argument the splitter can produce survives a round trip, however it is
// quoted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/windows_command_line.h"

namespace {

using tarnwick::Text;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "windows_command_line_fuzzer: %s\n", what);
  std::abort();
}

bool IsSeparator(char16_t unit) { return unit >= 0x0001 && unit <= 0x0020; }

// The first byte picks how the rest becomes text: one byte per code unit, so
// that quotation marks and separators are common, or two bytes per unit.
Text CommandLineFrom(const std::uint8_t* data, std::size_t size) {
  Text line;
  if (size == 0) return line;
  if (data[0] & 1) {
    for (std::size_t i = 1; i + 1 < size; i += 2) {
      line.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
  } else {
    for (std::size_t i = 1; i < size; ++i) line.push_back(static_cast<char16_t>(data[i]));
  }
  return line;
}

// Each argument quoted in one of several ways that the rules treat alike: in
// full, not at all (when it has no separator), or only from its second
// character on.
Text Requote(const std::vector<Text>& arguments, unsigned style) {
  Text line = u"\"prog ram\"";
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const Text& argument = arguments[k];
    bool hasSeparator = false;
    for (const char16_t unit : argument) hasSeparator = hasSeparator || IsSeparator(unit);
    line += (style + k) % 2 == 0 ? u" " : u"\t \"\" ";
    switch ((style + k) % 3) {
      case 0: line += u'"' + argument + u'"'; break;
      case 1:
        if (!hasSeparator) {
          line += argument;
          break;
        }
        [[fallthrough]];
      default:
        if (IsSeparator(argument[0])) {
          line += u'"' + argument + u'"';
        } else {
          line += argument.substr(0, 1) + u'"' + argument.substr(1) + u'"';
        }
        break;
    }
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text line = CommandLineFrom(data, size);
  const std::vector<Text> arguments = tarnwick::platform::SplitWindowsCommandLine(line);

  std::size_t from = 0;  // where the next argument's characters may start
  for (const Text& argument : arguments) {
    Check(!argument.empty(), "an empty argument");
    for (const char16_t unit : argument) {
      Check(unit != u'"', "a quotation mark inside an argument");
      const std::size_t at = line.find(unit, from);
      Check(at != Text::npos, "an argument character that is not in the line, in order");
      from = at + 1;
    }
  }

  for (unsigned style = 0; style < 3; ++style) {
    Check(tarnwick::platform::SplitWindowsCommandLine(Requote(arguments, style)) == arguments,
          "quoting the arguments again does not give them back");
  }
  return 0;
}
