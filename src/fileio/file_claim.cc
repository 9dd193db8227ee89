#include "fileio/file_claim.h"

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "fileio/errno_map.h"

namespace badmark {

ClaimRefusal claimOpenedFile(int fd, LockKind kind) {
  Platform& platform = sys();
  const SysResult<FileStatus> status = platform.status(fd);
  if (!status.ok()) {
    return {ERR_PATH_FILE_ACCESS, "open", openReason(status.error)};
  }
  if (status.value.kind == FileKind::DIRECTORY) {
    return {ERR_PATH_FILE_ACCESS, "open", "is a directory"};
  }
  if (status.value.kind != FileKind::REGULAR) {
    return {ERR_DEVICE_UNAVAILABLE, "open",
            "is a device or a FIFO, not a file"};
  }
  if (const int error = platform.lock(fd, kind).error) {
    return {transferNumber(error), "lock", transferReason(error)};
  }
  return {};
}

}  // namespace badmark
