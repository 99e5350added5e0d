#include "search/pcre_internals.h"

#include <pcre.h>

namespace tarnwick::pcre_internals {

std::string_view EngineVersion() { return pcre16_version(); }

bool IsVersionReadFrom(std::string_view version) {
  // "8.39 2016-06-14": the number, then a space and the release date.
  return version.starts_with(kVersionReadFrom) &&
         (version.size() == kVersionReadFrom.size() || version[kVersionReadFrom.size()] == ' ');
}

bool EngineIsTheOneReadFrom() {
  static const bool readFrom = IsVersionReadFrom(EngineVersion());
  return readFrom;
}

}  // namespace tarnwick::pcre_internals
