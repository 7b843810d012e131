// FailureCodeFor on every platform: an errno is the C library's, wherever it runs.
#include <cerrno>

#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01::files {

int FailureCodeFor(int errno_value, const std::string& posix_path) {
  switch (errno_value) {
    case ENOENT:
      if (posix_path.empty()) return failure_code::kBadFileName;
      return IsPosixFolder(FolderOf(posix_path)) ? failure_code::kFileNotFound
                                                 : failure_code::kPathNotFound;
    case ENOTDIR:
      return failure_code::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return failure_code::kAccessDenied;
    case EISDIR:
      return failure_code::kNotAFile;
    // A link that leads round in a circle names nothing, wherever it stands in the path.
    case ELOOP:
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return failure_code::kBadFileName;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT  // not on Windows
    case EDQUOT:
#endif
      return failure_code::kDiskFull;
    case ENOMEM:
      return failure_code::kOutOfMemory;
    default:
      return failure_code::kIoError;
  }
}

}  // namespace brumo01::files
