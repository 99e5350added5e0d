// Wildcard matching of directory entry names, as the directory listing does
// it: * is any run of characters (the empty run included), ? exactly one
// character (a surrogate pair is one), every other character stands for
// itself, letter case counts. No bracket classes, no escapes.
#pragma once

#include "platform/text.h"

namespace tarnwick::platform {

bool MatchesWildcard(TextView name, TextView wildcard);

bool HasWildcard(TextView name);

}  // namespace tarnwick::platform
