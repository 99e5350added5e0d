#include "search/match_lead.h"

#include "search/pattern_reader.h"

namespace tarnwick {

namespace {

using pattern_reader::Group;
using pattern_reader::PatternToken;

bool IsPrintableAscii(char32_t c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::optional<MatchLead> ReadMatchLead(TextView pattern) {
  const pattern_reader::PatternTokens read = pattern_reader::ReadPattern(pattern);
  // Anything the tokens do not tell for certain refuses the pattern.
  if (!read.Certain()) return std::nullopt;
  const std::vector<PatternToken>& tokens = read.tokens;
  const std::size_t count = tokens.size();
  std::size_t at = 0;
  MatchLead lead;

  // The run: a class of ASCII characters, with its quantifier, or nothing.
  if (at < count && tokens[at].kind == PatternToken::Kind::Class) {
    if (!tokens[at].members || tokens[at].members->none()) return std::nullopt;
    lead.runClass = *tokens[at].members;
    ++at;
    if (at < count && tokens[at].kind == PatternToken::Kind::Quantifier) ++at;
  }

  // The literal: printable ASCII characters; a quantifier after it applies
  // to its last one, which is then not part of it.
  while (at < count && tokens[at].kind == PatternToken::Kind::Character &&
         IsPrintableAscii(tokens[at].character)) {
    lead.literal.push_back(static_cast<char16_t>(tokens[at].character));
    ++at;
  }
  if (at < count && tokens[at].kind == PatternToken::Kind::Quantifier && !lead.literal.empty()) {
    lead.literal.pop_back();
  }
  if (lead.literal.empty() || lead.InRun(lead.literal[0])) return std::nullopt;

  // The rest: no alternative beside the lead, and nothing that changes how
  // the engine reads or runs the pattern (an option setting, a verb).
  int depth = 0;
  for (; at < count; ++at) {
    const PatternToken& token = tokens[at];
    switch (token.kind) {
      case PatternToken::Kind::GroupOpening:
        if (token.group == Group::WithOptions || token.group == Group::Reference ||
            token.group == Group::Other) {
          return std::nullopt;
        }
        ++depth;
        break;
      case PatternToken::Kind::GroupClosing:
        if (--depth < 0) return std::nullopt;
        break;
      case PatternToken::Kind::Alternative:
        if (depth == 0) return std::nullopt;
        break;
      case PatternToken::Kind::OptionSetting:
      case PatternToken::Kind::Verb: return std::nullopt;
      default: break;
    }
  }
  if (depth != 0) return std::nullopt;
  return lead;
}

}  // namespace tarnwick
