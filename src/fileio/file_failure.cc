/*
 * Puts a refusal into words and raises it with those words noted for the run's diagnostic.
 */
#include "fileio/file_failure.h"

#include <utility>

#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/errno_map.h"
#include "fileio/quoted_text.h"
#include "platform/platform.h"

namespace badmark {

std::string transferReason(int error) {
  return isLockConflict(error) ? "locked by another process"
                               : sys().describeError(error);
}

std::string openReason(int error) { return sys().describeError(error); }

void raiseFileFailure(std::uint16_t number, const std::string& hostPath,
                      std::string operation, std::string reason,
                      SourceLocation where) {
  // The note must come first, because raiseRunError does not return.
  runContext().diagnosis.noteFailure(escapedBytes(hostPath),
                                     std::move(operation), std::move(reason));
  raiseRunError(number, where);
}

void FileFailure::raise() const {
  // This call does not return either, so with an empty operation no note is made here.
  if (operation.empty()) raiseRunError(number, where);
  raiseFileFailure(number, hostPath, operation, reason, where);
}

}  // namespace badmark
