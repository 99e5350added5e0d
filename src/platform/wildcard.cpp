#include "platform/wildcard.h"

namespace tarnwick::platform {

namespace {

// Length in code units of the character at `text[at]`.
std::size_t CharacterLength(TextView text, std::size_t at) { return IsSurrogatePairAt(text, at) ? 2 : 1; }

}  // namespace

bool HasWildcard(TextView name) { return name.find_first_of(u"*?") != TextView::npos; }

bool MatchesWildcard(TextView name, TextView wildcard) {
  // Greedy matching with one backtrack point, the last *: linear in practice
  // and never exponential, whatever the pattern.
  std::size_t n = 0, w = 0;
  std::size_t starW = TextView::npos, starN = 0;
  while (n < name.size()) {
    if (w < wildcard.size() && wildcard[w] == u'*') {
      starW = w++;
      starN = n;
    } else if (w < wildcard.size() && wildcard[w] == u'?') {
      ++w;
      n += CharacterLength(name, n);
    } else if (w < wildcard.size() && wildcard[w] == name[n]) {
      ++w;
      ++n;
    } else if (starW != TextView::npos) {
      w = starW + 1;
      starN += CharacterLength(name, starN);
      n = starN;
    } else {
      return false;
    }
  }
  while (w < wildcard.size() && wildcard[w] == u'*') ++w;
  return w == wildcard.size();
}

}  // namespace tarnwick::platform
