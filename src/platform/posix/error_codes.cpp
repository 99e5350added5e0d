/*
 * Maps an errno through one stateless switch in which several values share a code, so the original
 * errno cannot always be recovered.
 */
#include "platform/posix/error_codes.h"

#include <cerrno>

namespace tarnwick::platform::posix {

ErrorCode ErrorCodeFromErrno(int error) {
  switch (error) {
    case 0: return error_code::kNone;
    case ENOENT: return error_code::kFileNotFound;
    case ENOTDIR: return error_code::kPathNotFound;
    case EMFILE:
    case ENFILE: return error_code::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    // OpenPath passes EISDIR itself when a directory has opened successfully.
    case EISDIR: return error_code::kAccessDenied;
    case EBADF: return error_code::kInvalidHandle;
    case ENOSPC:
    case EDQUOT: return error_code::kDiskFull;
    case EFBIG: return error_code::kFileTooLarge;  // ERROR_FILE_TOO_LARGE
    case EPIPE: return error_code::kNoData;
    case EIO: return error_code::kIoDevice;
    // The errno stays readable in the low bits: 22 gives 0x20000016.
    default: return kApplicationDefinedBit | static_cast<ErrorCode>(error);
  }
}

}  // namespace tarnwick::platform::posix
