#pragma once

#include <cstdint>

namespace badmark {

// The run error number for the errno of a refused file call. The file
// layer maps errno here alone, so that the number a sysop sees for a
// failure is decided in one place. The three mappings below look for a
// device fault first; their own cases apply only to an errno that is none.

// The number of a fault of the drive or medium (an I/O error, a medium
// that is write-protected, missing or of the wrong type, a device that is
// gone); 0 for any other errno.
std::uint16_t deviceFaultNumber(int error);

// A refused open of a list file: a path through something that is no
// directory, a lease held by another process, an access refused, or (for
// anything else, a missing file among them) a file not found.
std::uint16_t lineOpenNumber(int error);

// The opens of a record file that can be refused: the open of a file
// that should stand there, and the open of a file just created. A base
// file takes OPEN alone: a run never creates one.
enum class RecordOpenStep { OPEN, REOPEN };

// A refused open of a record file. A file missing at OPEN is answered by
// the record file before any mapping, so a missing name there stands for a
// missing directory, and at REOPEN for a file removed since its creation.
// A file held by another user is refused permission.
std::uint16_t recordOpenNumber(int error, RecordOpenStep step);

// A refused read, write, lock or close: a lock conflict is refused
// permission, anything else an access refused.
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
