/*
 * Ties a descriptor to the run's open-file registry: hold adds the handle, and close or release
 * removes it before the descriptor is closed.
 */
#include "fileio/file_handle.h"

#include <utility>

#include "errors/run_context.h"
#include "fileio/file_failure.h"
#include "platform/platform.h"

namespace badmark {

void FileHandle::hold(int fd, std::string path, CloseNumber closeNumber,
                      SourceLocation where) {
  fd_ = fd;
  path_ = std::move(path);
  closeNumber_ = closeNumber;
  runContext().openFiles.add(this, [this, where] { close(where); });
}

void FileHandle::close(SourceLocation where) {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before the system close, so that the raise after a failed close leaves nothing held to
  // close again.
  fd_ = -1;
  runContext().openFiles.remove(this);
  if (const int error = sys().close(fd).error) {
    raiseFileFailure(closeNumber_(error), path_, "close", transferReason(error),
                     where);
  }
}

void FileHandle::release() {
  if (fd_ < 0) return;
  runContext().openFiles.remove(this);
  sys().close(fd_);
  fd_ = -1;
}

}  // namespace badmark
