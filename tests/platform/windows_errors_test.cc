// Windows' refusals reach the run error numbers through the seam's errno
// and the one errno table, at each step where the file layer meets them.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include "errors/error_numbers.h"
#include "fileio/errno_map.h"
#include "platform/windows_errors.h"

namespace badmark {
namespace {

// One errno is derived per code and fed to all three lookups, so a row shows where the same
// refusal gets a different number by step. ERROR_INVALID_NAME, for example, ends as
// ERR_BAD_FILE_NAME at a base file's first open, ERR_FILE_NOT_FOUND at a list file's open and
// ERR_PATH_FILE_ACCESS in a transfer.
TEST(WindowsErrorsTest, EachCodeGivesTheNumberOfItsPosixTwin) {
  struct Row {
    const char* name;
    DWORD code;
    std::uint16_t recordOpen;  // the first open of a base file
    std::uint16_t lineOpen;    // the open of a list file
    std::uint16_t transfer;    // a read, write or lock
  };
  // Not the permission number: ERROR_ACCESS_DENIED gives this one at both opens, but
  // ERR_PERMISSION_DENIED in a transfer.
  constexpr std::uint16_t ACCESS = ERR_PATH_FILE_ACCESS;
  const Row rows[] = {
      {"sharing violation", ERROR_SHARING_VIOLATION, ERR_PERMISSION_DENIED,
       ERR_PERMISSION_DENIED, ERR_PERMISSION_DENIED},
      {"lock violation", ERROR_LOCK_VIOLATION, ERR_PERMISSION_DENIED,
       ERR_PERMISSION_DENIED, ERR_PERMISSION_DENIED},
      {"not ready", ERROR_NOT_READY, ERR_DISK_NOT_READY, ERR_DISK_NOT_READY,
       ERR_DISK_NOT_READY},
      {"wrong disk", ERROR_WRONG_DISK, ERR_DISK_MEDIA, ERR_DISK_MEDIA,
       ERR_DISK_MEDIA},
      {"write protect", ERROR_WRITE_PROTECT, ERR_PERMISSION_DENIED,
       ERR_PERMISSION_DENIED, ERR_PERMISSION_DENIED},
      {"CRC", ERROR_CRC, ERR_DEVICE_IO, ERR_DEVICE_IO, ERR_DEVICE_IO},
      {"bad unit", ERROR_BAD_UNIT, ERR_DEVICE_UNAVAILABLE,
       ERR_DEVICE_UNAVAILABLE, ERR_DEVICE_UNAVAILABLE},
      {"access denied", ERROR_ACCESS_DENIED, ACCESS, ACCESS,
       ERR_PERMISSION_DENIED},
      {"not a folder", ERROR_DIRECTORY, ERR_PATH_NOT_FOUND, ERR_PATH_NOT_FOUND,
       ACCESS},
      {"invalid name", ERROR_INVALID_NAME, ERR_BAD_FILE_NAME,
       ERR_FILE_NOT_FOUND, ACCESS},
      {"name too long", ERROR_FILENAME_EXCED_RANGE, ERR_BAD_FILE_NAME,
       ERR_FILE_NOT_FOUND, ACCESS},
      {"out of memory", ERROR_NOT_ENOUGH_MEMORY, ERR_OUT_OF_MEMORY,
       ERR_FILE_NOT_FOUND, ACCESS},
  };
  for (const Row& row : rows) {
    // Several rows expect identical numbers, so a failure needs the row's name to be traced to its
    // code.
    SCOPED_TRACE(row.name);
    const int error = errnoFromWindowsError(row.code);
    EXPECT_EQ(recordOpenNumber(error, RecordOpenStep::OPEN), row.recordOpen);
    EXPECT_EQ(lineOpenNumber(error), row.lineOpen);
    EXPECT_EQ(transferNumber(error), row.transfer);
  }
}

// Callers branch on these predicates before any number is chosen, so different Windows codes for
// one condition must satisfy the same predicate.
TEST(WindowsErrorsTest, MissingFilesAndFullDisksAreKnownAsSuch) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}) {
    EXPECT_TRUE(isFileMissing(errnoFromWindowsError(code))) << code;
  }
  for (DWORD code : {ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL}) {
    EXPECT_TRUE(isMediumFull(errnoFromWindowsError(code))) << code;
  }
  // The number alone could not tell a lock conflict: write protection also ends as
  // ERR_PERMISSION_DENIED in a transfer.
  EXPECT_TRUE(isLockConflict(errnoFromWindowsError(ERROR_LOCK_VIOLATION)));
  // A file that exists but refuses access must not pass for an absent one.
  EXPECT_FALSE(isFileMissing(errnoFromWindowsError(ERROR_ACCESS_DENIED)));
}

}  // namespace
}  // namespace badmark
