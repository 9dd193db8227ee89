/*
 * Checks how errno values turn into the run's error numbers, and how they answer the yes-or-no
 * questions asked about a refusal. Table rows pair a mapping with an errno; numberOf picks the
 * function to call and, for record opens, the step passed to it, while nameOf and errnoName only
 * label a failing row. The same errno may give different numbers by mapping, so each mapping has
 * rows of its own.
 */
#include "fileio/errno_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/errno_codes.h"

namespace badmark {
namespace {

// Each mapping of a refused call, with the record open split by step.
enum class Mapping {
  DEVICE_FAULT,
  LINE_OPEN,
  RECORD_OPEN,
  // Split from RECORD_OPEN because the step changes the answer: ENOENT gives 76 on OPEN but 53 on
  // REOPEN.
  RECORD_REOPEN,
  TRANSFER
};

const char* nameOf(Mapping mapping) {
  switch (mapping) {
    case Mapping::DEVICE_FAULT:
      return "deviceFaultNumber";
    case Mapping::LINE_OPEN:
      return "lineOpenNumber";
    case Mapping::RECORD_OPEN:
      return "recordOpenNumber OPEN";
    case Mapping::RECORD_REOPEN:
      return "recordOpenNumber REOPEN";
    case Mapping::TRANSFER:
      return "transferNumber";
  }
  return "?";
}

std::string errnoName(int error) {
#ifndef _WIN32
  const char* name = strerrorname_np(error);
  // strerrorname_np gives null for a number it does not know, and a std::string must not be built
  // from null.
  return name != nullptr ? name : "none";
#else
  return "errno " + std::to_string(error);  // the C library names none
#endif
}

// A new Mapping value needs a case here and in nameOf; without one it would fall through to 0,
// which is also what DEVICE_FAULT wants for errors that are no device fault.
std::uint16_t numberOf(Mapping mapping, int error) {
  switch (mapping) {
    case Mapping::DEVICE_FAULT:
      return deviceFaultNumber(error);
    case Mapping::LINE_OPEN:
      return lineOpenNumber(error);
    case Mapping::RECORD_OPEN:
      return recordOpenNumber(error, RecordOpenStep::OPEN);
    case Mapping::RECORD_REOPEN:
      return recordOpenNumber(error, RecordOpenStep::REOPEN);
    case Mapping::TRANSFER:
      return transferNumber(error);
  }
  return 0;
}

// The number a report shows and the exit status carries, so the wanted
// numbers are written as numbers.
TEST(ErrnoMapTest, EveryRefusalHasItsNumber) {
  struct Row {
    Mapping mapping;
    int error;
    std::uint16_t want;
  };
  using enum Mapping;
  // Zero from deviceFaultNumber means no device fault, as for ENOENT, and the other mappings then
  // go by their own rows. EACCES shows why the mapping matters: 75 when a file is opened, 70 in a
  // transfer.
  const Row rows[] = {
      {DEVICE_FAULT, EIO, 57},
      {DEVICE_FAULT, EROFS, 70},
      {DEVICE_FAULT, ENXIO, 68},
      {DEVICE_FAULT, ENODEV, 68},
      {DEVICE_FAULT, ENOMEDIUM, 71},
      {DEVICE_FAULT, EMEDIUMTYPE, 72},
      {DEVICE_FAULT, 0, 0},
      {DEVICE_FAULT, ENOENT, 0},
      {DEVICE_FAULT, ENOSPC, 0},

      // A device fault comes before the mapping's own rows.
      {LINE_OPEN, EIO, 57},
      {LINE_OPEN, EROFS, 70},
      {LINE_OPEN, ENODEV, 68},
      {LINE_OPEN, ENOTDIR, 76},
      {LINE_OPEN, EAGAIN, 70},
      {LINE_OPEN, EACCES, 75},
      {LINE_OPEN, EPERM, 75},
      {LINE_OPEN, EISDIR, 75},
      {LINE_OPEN, ENOENT, 53},
      {LINE_OPEN, EMFILE, 53},
      {LINE_OPEN, ENAMETOOLONG, 53},

      {RECORD_OPEN, EIO, 57},
      {RECORD_OPEN, ENOMEDIUM, 71},
      {RECORD_OPEN, ENOENT, 76},
      {RECORD_OPEN, ENOTDIR, 76},
      {RECORD_OPEN, ENAMETOOLONG, 64},
      {RECORD_OPEN, EINVAL, 64},
      {RECORD_OPEN, ENOSPC, 75},
      {RECORD_OPEN, EDQUOT, 75},
      {RECORD_OPEN, ETXTBSY, 70},
      {RECORD_OPEN, EAGAIN, 70},
      {RECORD_OPEN, ENOMEM, 7},
      {RECORD_OPEN, EACCES, 75},
      {RECORD_OPEN, EISDIR, 75},

      {RECORD_REOPEN, EMEDIUMTYPE, 72},
      {RECORD_REOPEN, ENOENT, 53},
      {RECORD_REOPEN, ENOTDIR, 76},
      {RECORD_REOPEN, EINVAL, 64},
      {RECORD_REOPEN, ENOSPC, 75},
      {RECORD_REOPEN, EDQUOT, 75},
      {RECORD_REOPEN, ETXTBSY, 70},
      {RECORD_REOPEN, ENOMEM, 7},
      {RECORD_REOPEN, EACCES, 75},

      {TRANSFER, EIO, 57},
      {TRANSFER, EROFS, 70},
      {TRANSFER, ENXIO, 68},
      {TRANSFER, ENOMEDIUM, 71},
      {TRANSFER, EMEDIUMTYPE, 72},
      {TRANSFER, EAGAIN, 70},
      {TRANSFER, EACCES, 70},
      {TRANSFER, ENOSPC, 75},
      {TRANSFER, EBADF, 75},
      {TRANSFER, EINTR, 75},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << nameOf(row.mapping) << " " << errnoName(row.error));
    EXPECT_EQ(numberOf(row.mapping, row.error), row.want);
  }
}

// The questions callers ask before they map: whether to report a lock
// conflict, to create a missing file, to try another case of a name, or to
// stop with a full disk.
TEST(ErrnoMapTest, ClassifiesTheRefusalsCallersActOn) {
  struct Row {
    int error;
    bool lockConflict;
    bool fileMissing;
    bool nameUnknown;
    bool mediumFull;
  };
  // The questions overlap rather than sort errors into classes: ENOENT is both missing and unknown
  // as a name, while ENOTDIR is only the latter, so it must not lead to creating a file. EIO,
  // EPERM and 0 answer no to all four.
  const Row rows[] = {
      {EAGAIN, true, false, false, false}, {EACCES, true, false, false, false},
      {ENOENT, false, true, true, false},  {ENOTDIR, false, false, true, false},
      {ENOSPC, false, false, false, true}, {EDQUOT, false, false, false, true},
      {EFBIG, false, false, false, true},  {EIO, false, false, false, false},
      {EPERM, false, false, false, false}, {0, false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(errnoName(row.error));
    EXPECT_EQ(isLockConflict(row.error), row.lockConflict);
    EXPECT_EQ(isFileMissing(row.error), row.fileMissing);
    EXPECT_EQ(isNameUnknown(row.error), row.nameUnknown);
    EXPECT_EQ(isMediumFull(row.error), row.mediumFull);
  }
}

}  // namespace
}  // namespace badmark
