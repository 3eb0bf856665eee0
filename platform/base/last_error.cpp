// Windows-style last error kept per thread, so the suite's messages print the codes its
// users know.
#include <cerrno>

#include "platform/base/base.h"

namespace {
// Holds one code per thread, starting at 0, so no lock is needed and a failure on one thread never
// disturbs another. System-call failures come in through SetLastErrorFromErrno, which runs errno
// through the table in ErrorFromErrno; callers that already have a Windows-style code store it
// directly. Nothing here clears the code on success, so it means something only after a call that
// reported failure.
thread_local uint32_t lastError = 0;
}

uint32_t GetLastError() { return lastError; }

void SetLastError(uint32_t code) { lastError = code; }

uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EBUSY:
    // On Linux EAGAIN has the same value as EWOULDBLOCK, so it is covered here; a separate case
    // for it would not compile.
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case ENOSYS:
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case EOVERFLOW:
      return ERROR_ARITHMETIC_OVERFLOW;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    default:  // EIO, ENXIO, ENODEV and the rest: the device or the system failed
      return ERROR_GEN_FAILURE;
  }
}

void SetLastErrorFromErrno() { lastError = ErrorFromErrno(errno); }
