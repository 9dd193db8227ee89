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

// A refused open or creation of a record file; `creating` tells which.
std::uint16_t recordOpenNumber(int error, bool creating);

// A refused read, write or close: a lock conflict 70, anything else 75.
std::uint16_t transferNumber(int error);

// A lock refused because another process holds one.
bool isLockConflict(int error);

// A write refused because the medium or the file can take no more.
bool isMediumFull(int error);

}  // namespace badmark
