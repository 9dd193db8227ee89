#pragma once

#include <cstdint>

namespace badmark {

// The run error number for the errno of a refused file call. One table for
// the whole file layer, so that every Part's mapping is read in one place.
// The three mappings below look for a device fault first; their own rows
// apply only to an errno that is none.

// A device fault of the drive or medium: EIO 57, EROFS 70 (the medium is
// write-protected), ENXIO and ENODEV 68, ENOMEDIUM 71, EMEDIUMTYPE 72; 0
// for any other errno.
std::uint16_t deviceFaultNumber(int error);

// A refused open of a list file: ENOTDIR 76, EAGAIN 70 (a lease held by
// another process), EACCES, EPERM and EISDIR 75, anything else 53 (ENOENT
// among them).
std::uint16_t lineOpenNumber(int error);

// The steps of a record file's open that can be refused: the first open,
// the creation of a missing file, and the open after that creation. A base
// file takes OPEN alone: a run never creates one.
enum class RecordOpenStep { OPEN, CREATE, REOPEN };

// A refused step of a record file's open. A file missing at OPEN is
// answered by the record file before any mapping, so ENOENT there or at
// CREATE stands for a missing directory (76), and at REOPEN for a file
// removed since its creation (53).
// ENOTDIR 76; ENAMETOOLONG and EINVAL 64; ENOSPC and EDQUOT 67 at CREATE,
// 75 otherwise; ETXTBSY and EAGAIN 70; ENOMEM 7; anything else 75.
std::uint16_t recordOpenNumber(int error, RecordOpenStep step);

// A refused read, write, lock or close: a lock conflict 70, anything else
// 75.
std::uint16_t transferNumber(int error);

// A lock refused because another process holds one.
bool isLockConflict(int error);

// An open refused because the file does not exist.
bool isFileMissing(int error);

// A path status refused because no such name exists (as opposed to one
// that exists but is refused).
bool isNameUnknown(int error);

// A write refused because the medium or the file can take no more.
bool isMediumFull(int error);

}  // namespace badmark
