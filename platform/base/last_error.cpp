// Windows-style last error kept per thread, so the suite's messages print the codes its
// users know.
#include <cerrno>

#include "platform/base/base.h"

namespace {
thread_local uint32_t lastError = 0;
}

uint32_t GetLastError() { return lastError; }

void SetLastError(uint32_t code) { lastError = code; }

uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EBUSY:
      return ERROR_SHARING_VIOLATION;
    default:
      return uint32_t(err);
  }
}

void SetLastErrorFromErrno() { lastError = ErrorFromErrno(errno); }
