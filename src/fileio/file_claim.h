#pragma once

#include "fileio/file_failure.h"
#include "platform/platform.h"

namespace badmark {

// Claims a just-opened descriptor as a data file: it must be a regular file
// (a directory 75, a device or FIFO 68), and takes the non-blocking record
// lock `kind` on the whole of it (held by another: 70). Returns number 0
// when the file is claimed, else the run error number and what refused;
// the caller then closes the descriptor and raises it.
ClaimRefusal claimOpenedFile(int fd, LockKind kind);

}  // namespace badmark
