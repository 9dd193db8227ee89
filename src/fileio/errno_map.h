#pragma once

#include <cstdint>

namespace badmark {

// The run error number for the errno of a refused file call. One table for
// the whole file layer, so that every Part's mapping is read in one place.

// A device fault of the drive or medium, or 0 when `error` is none.
std::uint16_t deviceFaultNumber(int error);

// A refused open of a list file: path not found 76, a lock conflict 70,
// access denied 75, anything else 53.
std::uint16_t lineOpenNumber(int error);

// The steps of a record file's open that can be refused: the first open,
// the creation of a missing file, and the open after that creation.
enum class RecordOpenStep { OPEN, CREATE, REOPEN };

// A refused step of a record file's open. A file missing at OPEN is created
// rather than mapped; ENOENT there stands for a missing directory.
std::uint16_t recordOpenNumber(int error, RecordOpenStep step);

// A refused read, write or close: a lock conflict 70, anything else 75.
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
