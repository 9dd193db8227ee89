/*
 * Tests by a real open whether a file can be read, and applies that test to the path a name
 * resolved to, keeping the path only when it passes.
 */
#include "fileio/probe.h"

#include <cerrno>

#include "errors/run_context.h"
#include "fileio/errno_map.h"
#include "platform/platform.h"

namespace badmark {

bool fileExists(const std::string& path) { return probeRefusal(path) == 0; }

int probeRefusal(const std::string& path) {
  if (path.empty()) return ENOENT;
  Platform& platform = sys();
  const SysResult<int> opened = platform.open(path, Access::READ_ONLY, true);
  if (!opened.ok()) return opened.error;
  const int fd = opened.value;
  const SysResult<FileStatus> status = platform.status(fd);
  // Closed before the status is examined, so neither return below leaves the descriptor open.
  platform.close(fd);
  if (!status.ok()) return status.error;
  return status.value.kind == FileKind::DIRECTORY ? EISDIR : 0;
}

Resolution resolveExisting(const std::string& name, const DriveMap& drives,
                           const std::string& workingDirectory) {
  Resolution found = resolveName(name, drives, workingDirectory);
  if (!found.hostPath) return found;
  if (const int refusal = probeRefusal(*found.hostPath)) {
    // A file that vanished after it was resolved counts as absent; only other refusals are kept.
    if (!isNameUnknown(refusal)) {
      found.refusedPath = *found.hostPath;
      found.refusal = refusal;
    }
    found.hostPath.reset();
  }
  return found;
}

}  // namespace badmark
