#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace badmark {

// Claims a just-opened descriptor as a data file: it must be a regular file
// (a directory 75, a device or FIFO 68), and takes the non-blocking record
// lock `kind` on the whole of it (held by another: 70). Returns 0 when the
// file is claimed, else the run error number; the caller then closes the
// descriptor and raises it.
std::uint16_t claimOpenedFile(int fd, LockKind kind);

}  // namespace badmark
