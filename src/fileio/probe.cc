#include "fileio/probe.h"

#include "errors/run_context.h"
#include "platform/platform.h"

namespace badmark {

bool fileExists(const std::string& path) {
  if (path.empty()) return false;
  Platform& platform = sys();
  const SysResult<int> opened = platform.open(path, Access::READ_ONLY, true);
  if (!opened.ok()) return false;
  const int fd = opened.value;
  const SysResult<FileStatus> status = platform.status(fd);
  platform.close(fd);
  return status.ok() && status.value.kind != FileKind::DIRECTORY;
}

Resolution resolveExisting(const std::string& name, const DriveMap& drives,
                           const std::string& workingDirectory) {
  Resolution found = resolveName(name, drives, workingDirectory);
  if (found.hostPath && !fileExists(*found.hostPath)) found.hostPath.reset();
  return found;
}

}  // namespace badmark
