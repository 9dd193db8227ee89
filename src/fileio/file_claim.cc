#include "fileio/file_claim.h"

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "fileio/errno_map.h"

namespace badmark {

std::uint16_t claimOpenedFile(int fd, LockKind kind) {
  Platform& platform = sys();
  const SysResult<FileStatus> status = platform.status(fd);
  if (!status.ok() || status.value.kind == FileKind::DIRECTORY) {
    return ERR_PATH_FILE_ACCESS;
  }
  if (status.value.kind != FileKind::REGULAR) return ERR_DEVICE_UNAVAILABLE;
  if (const int error = platform.lock(fd, kind).error) {
    return transferNumber(error);
  }
  return 0;
}

}  // namespace badmark
