// errno values as Windows error codes, so that messages built from the codes
// read the same on every platform.
#pragma once

#include "platform/platform.h"

namespace tarnwick::platform::posix {

// ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS/EISDIR 5, EBADF 6,
// ENOSPC/EDQUOT 101, EFBIG 223 (ERROR_FILE_TOO_LARGE), EPIPE 232, EIO 1117. Every other errno has no Windows
// counterpart that the program names; it becomes 0x20000000 | errno, Windows's
// range for application-defined codes, so it can never be taken for a code
// that the I/O error table gives a message of its own.
ErrorCode ErrorCodeFromErrno(int error);

inline constexpr ErrorCode kApplicationDefinedBit = 0x20000000;

}  // namespace tarnwick::platform::posix
