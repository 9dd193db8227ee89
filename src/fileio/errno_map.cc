/*
 * Turns the errno of a refused call into a run error number, or into a yes or no about its kind.
 * Nothing is stored; each answer depends on the arguments alone. lineOpenNumber, recordOpenNumber
 * and transferNumber ask deviceFaultNumber first, so an EIO gets the same number from all three.
 */
#include "fileio/errno_map.h"

#include "errors/error_numbers.h"
#include "platform/errno_codes.h"

namespace badmark {

std::uint16_t deviceFaultNumber(int error) {
  switch (error) {
    case EIO:
      return ERR_DEVICE_IO;
    case EROFS:
      return ERR_PERMISSION_DENIED;  // the medium is write-protected
    case ENXIO:
    case ENODEV:
      return ERR_DEVICE_UNAVAILABLE;
    case ENOMEDIUM:
      return ERR_DISK_NOT_READY;
    case EMEDIUMTYPE:
      return ERR_DISK_MEDIA;
    default:
      // Zero means no device fault, and the callers' if tests rely on it to go on to their own
      // cases.
      return 0;
  }
}

bool isLockConflict(int error) { return error == EAGAIN || error == EACCES; }

bool isFileMissing(int error) { return error == ENOENT; }

// ENOTDIR counts too: when a is a regular file, no name such as a/b can exist.
bool isNameUnknown(int error) { return error == ENOENT || error == ENOTDIR; }

bool isMediumFull(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

std::uint16_t lineOpenNumber(int error) {
  if (std::uint16_t fault = deviceFaultNumber(error)) return fault;
  switch (error) {
    case ENOTDIR:
      return ERR_PATH_NOT_FOUND;
    case EAGAIN:  // a lease held by another process
      return ERR_PERMISSION_DENIED;
    // EACCES from an open is an access refused, whereas transferNumber takes the same errno for a
    // lock conflict.
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERR_PATH_FILE_ACCESS;
    default:
      return ERR_FILE_NOT_FOUND;
  }
}

std::uint16_t recordOpenNumber(int error, RecordOpenStep step) {
  if (std::uint16_t fault = deviceFaultNumber(error)) return fault;
  switch (error) {
    case ENOENT:
      // Missing after its own creation: someone removed it in between.
      return step == RecordOpenStep::REOPEN ? ERR_FILE_NOT_FOUND
                                            : ERR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
    case EINVAL:
      return ERR_BAD_FILE_NAME;
    case ETXTBSY:
    case EAGAIN:
      return ERR_PERMISSION_DENIED;  // held by another user
    case ENOMEM:
      return ERR_OUT_OF_MEMORY;
    default:
      return ERR_PATH_FILE_ACCESS;
  }
}

std::uint16_t transferNumber(int error) {
  if (std::uint16_t fault = deviceFaultNumber(error)) return fault;
  return isLockConflict(error) ? ERR_PERMISSION_DENIED : ERR_PATH_FILE_ACCESS;
}

}  // namespace badmark
