#include "fileio/record_file.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "errors/error_numbers.h"
#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/ascii_case.h"
#include "fileio/errno_map.h"
#include "fileio/file_claim.h"
#include "fileio/file_failure.h"
#include "platform/platform.h"

namespace badmark {
namespace {

// Names that stand for a device when followed by a colon, in any case.
constexpr std::string_view DEVICE_NAMES[] = {
    "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
constexpr std::size_t DEVICE_NAME_LENGTH = 4;

bool namesDevice(const std::string& path) {
  if (path.size() <= DEVICE_NAME_LENGTH || path[DEVICE_NAME_LENGTH] != ':') {
    return false;
  }
  for (std::string_view name : DEVICE_NAMES) {
    bool same = true;
    for (std::size_t i = 0; i < DEVICE_NAME_LENGTH; ++i) {
      same = same && upperAscii(path[i]) == name[i];
    }
    if (same) return true;
  }
  return false;
}

// A path the system can be handed at all.
bool isValidName(const std::string& path) {
  return path.size() <= MAX_PATH_BYTES && path.find('\0') == std::string::npos;
}

// The descriptor of the existing file `path`, or -1 when no file stands
// there at the open. Nothing creates, truncates or shortens a file.
// Non-blocking, so that a FIFO named as a record file cannot stall the run
// before its kind is checked.
int openPresent(const std::string& path, RecordAccess access,
                const SourceLocation& where) {
  const SysResult<int> opened =
      sys().open(path,
                 access == RecordAccess::READ_ONLY ? Access::READ_ONLY
                                                   : Access::READ_WRITE,
                 true);
  if (opened.ok()) return opened.value;
  if (isFileMissing(opened.error)) return -1;
  raiseFileFailure(recordOpenNumber(opened.error, RecordOpenStep::OPEN), path,
                   "open", openReason(opened.error), where);
}

// The operation a failure's note names, made only when one is raised: a
// scan reads every record through here.
std::string recordOperation(const char* verb, std::int32_t recordNumber) {
  std::string operation = verb;
  operation += " record ";
  operation += std::to_string(recordNumber);
  return operation;
}

}  // namespace

RecordFile::OpenResult RecordFile::openIfPresent(
    const std::string& path, std::int16_t recordLength, RecordAccess access,
    LockWait wait, IfLocked ifLocked, SourceLocation where) {
  if (path.empty()) raiseRunError(ERR_BAD_FILE_NAME_OR_NUMBER, where);
  if (!isValidName(path)) {
    raiseFileFailure(ERR_BAD_FILE_NAME, path, "open",
                     "not a name the system takes", where);
  }
  if (file_.isOpen()) raiseRunError(ERR_FILE_ALREADY_OPEN, where);
  if (recordLength <= 0) raiseRunError(ERR_ILLEGAL_FUNCTION_CALL, where);
  if (namesDevice(path)) {
    raiseFileFailure(ERR_DEVICE_UNAVAILABLE, path, "open", "names a device",
                     where);
  }

  const int fd = openPresent(path, access, where);
  if (fd < 0) return OpenResult::MISSING;
  Claim claim =
      claimOpenedFile(fd,
                      access == RecordAccess::READ_ONLY ? LockKind::SHARED
                                                        : LockKind::EXCLUSIVE,
                      wait, path);
  if (claim.refusal != 0) {
    sys().close(fd);  // the refusal is what the report names
    if (claim.lockHeld && ifLocked == IfLocked::ANSWER) {
      return OpenResult::LOCKED;
    }
    raiseFileFailure(claim.refusal, path, std::move(claim.operation),
                     std::move(claim.reason), where);
  }

  file_.hold(fd, path);
  recordLength_ = recordLength;
  access_ = access;
  return OpenResult::OPENED;
}

std::uint64_t RecordFile::positionOf(std::int32_t recordNumber,
                                     std::size_t length, const char* verb,
                                     const SourceLocation& where) const {
  // A record number of 0 or below never reaches the file, open or not.
  if (recordNumber <= 0) raiseRunError(ERR_BAD_RECORD_NUMBER, where);
  if (!file_.isOpen()) raiseRunError(ERR_BAD_FILE_NAME_OR_NUMBER, where);
  const auto recordLength = static_cast<std::size_t>(recordLength_);
  if (length > recordLength) raiseRunError(ERR_BAD_RECORD_LENGTH, where);
  const std::uint64_t position =
      static_cast<std::uint64_t>(recordNumber - 1) * recordLength;
  if (position >= POSITION_LIMIT)
    beyondReach(recordNumber, verb, where).raise();
  return position;
}

FileFailure RecordFile::beyondReach(std::int32_t recordNumber, const char* verb,
                                    SourceLocation where) const {
  return {ERR_BAD_RECORD_NUMBER, file_.path(),
          recordOperation(verb, recordNumber),
          "the record lies beyond the 4 GiB a record file can address", where};
}

void RecordFile::setReadWindow(std::size_t bytes) {
  window_.assign(bytes, 0);
  windowFilled_ = false;
  aloneFrom_ = aloneUntil_ = 0;
}

void RecordFile::getRecordPastWindow(std::int32_t recordNumber,
                                     std::span<std::uint8_t> buffer,
                                     const SourceLocation& where) {
  const std::uint64_t position =
      positionOf(recordNumber, buffer.size(), "read", where);
  if (!windowHolds(position, buffer.size())) {
    readAlone(recordNumber, position, buffer, where);
    return;
  }
  const auto from =
      window_.begin() + static_cast<std::ptrdiff_t>(position - windowStart_);
  std::copy(from, from + static_cast<std::ptrdiff_t>(buffer.size()),
            buffer.begin());
}

std::span<const std::uint8_t> RecordFile::viewPastWindow(
    std::int32_t recordNumber, std::size_t length,
    const SourceLocation& where) {
  viewed_.resize(length);
  getRecordPastWindow(recordNumber, viewed_, where);
  return viewed_;
}

bool RecordFile::windowHolds(std::uint64_t position, std::size_t length) {
  if (window_.empty()) return false;
  const std::uint64_t end = windowStart_ + window_.size();
  if (windowFilled_ && position >= windowStart_ && position + length <= end) {
    return true;
  }
  if (position >= aloneFrom_ && position < aloneUntil_) return false;
  // Only a walk onwards fills the window: a record far from the last one
  // read is read alone, at the cost it always had.
  const std::uint64_t walked = windowFilled_ ? end : aloneUntil_;
  if (position < walked || position - walked >= window_.size()) {
    windowFilled_ = false;
    aloneFrom_ = position;
    aloneUntil_ = position + length;
    return false;
  }
  flushOutput();
  const SysResult<std::size_t> got = sys().pread(file_.fd(), window_, position);
  if (!got.ok()) {
    // Read again record by record: what fails then fails where it is read.
    windowFilled_ = false;
    aloneFrom_ = position;
    aloneUntil_ = position + window_.size();
    return false;
  }
  // Whatever the file does not hold from here on reads as zeros.
  std::fill(window_.begin() + static_cast<std::ptrdiff_t>(got.value),
            window_.end(), 0);
  windowStart_ = position;
  windowFilled_ = true;
  return true;
}

void RecordFile::readAlone(std::int32_t recordNumber, std::uint64_t position,
                           std::span<std::uint8_t> buffer,
                           const SourceLocation& where) {
  // Every byte the run has produced is out before each transfer, so that
  // what a failure ends is what it shows.
  flushOutput();
  const SysResult<std::size_t> got = sys().pread(file_.fd(), buffer, position);
  std::size_t held = got.value;
  if (!got.ok()) {
    FileFailure failure{transferNumber(got.error), file_.path(),
                        recordOperation("read", recordNumber),
                        transferReason(got.error), where};
    if (!answered_) failure.raise();
    if (!*answered_) *answered_ = std::move(failure);
    held = 0;
  }
  // Whatever the file does not hold from here on reads as zeros.
  for (std::size_t i = held; i < buffer.size(); ++i) {
    buffer[i] = 0;
  }
}

void RecordFile::intoWindow(std::uint64_t position,
                            std::span<const std::uint8_t> bytes) {
  if (!windowFilled_) return;
  const std::uint64_t end = windowStart_ + window_.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (position + i >= windowStart_ && position + i < end) {
      window_[static_cast<std::size_t>(position + i - windowStart_)] = bytes[i];
    }
  }
}

void RecordFile::getRecordAlone(std::int32_t recordNumber,
                                std::span<std::uint8_t> buffer,
                                SourceLocation where) {
  const std::uint64_t position =
      positionOf(recordNumber, buffer.size(), "read", where);
  readAlone(recordNumber, position, buffer, where);
  intoWindow(position, buffer);
}

bool RecordFile::reaches(std::int32_t recordNumber) const {
  return static_cast<std::uint64_t>(recordNumber - 1) *
             static_cast<std::uint64_t>(recordLength_) <
         POSITION_LIMIT;
}

void RecordFile::putRecord(std::int32_t recordNumber,
                           std::span<const std::uint8_t> buffer,
                           SourceLocation where) {
  const std::uint64_t position =
      positionOf(recordNumber, buffer.size(), "write", where);
  // A write through a read-only file is a fault of the caller; it must
  // stop the run, never pass for a mark that was made.
  if (access_ == RecordAccess::READ_ONLY) {
    raiseFileFailure(ERR_PATH_FILE_ACCESS, file_.path(),
                     recordOperation("write", recordNumber),
                     "the file is open for reading only", where);
  }
  flushOutput();
  const SysResult<std::size_t> put = sys().pwrite(file_.fd(), buffer, position);
  if (!put.ok() && !isMediumFull(put.error)) {
    raiseFileFailure(transferNumber(put.error), file_.path(),
                     recordOperation("write", recordNumber),
                     transferReason(put.error), where);
  }
  // A short count and a full medium are one failure: the file is given
  // back before the run ends, so nothing more is attempted on it.
  if (put.ok() && put.value == buffer.size()) {
    intoWindow(position, buffer);
    return;
  }
  const std::string reason =
      !put.ok() ? transferReason(put.error)
                : "the disk took " + std::to_string(put.value) + " of " +
                      std::to_string(buffer.size()) + " bytes";
  release();
  raiseFileFailure(ERR_DISK_FULL, file_.path(),
                   recordOperation("write", recordNumber), reason, where);
}

bool RecordFile::truncateFrom(std::uint64_t from, std::uint64_t bytes,
                              SourceLocation where) {
  if (!file_.isOpen()) raiseRunError(ERR_BAD_FILE_NAME_OR_NUMBER, where);
  if (access_ == RecordAccess::READ_ONLY) {
    raiseFileFailure(ERR_PATH_FILE_ACCESS, file_.path(), "truncate",
                     "the file is open for reading only", where);
  }
  flushOutput();
  if (sizeInBytes(where) != from) return false;
  // The window may hold bytes past the new end.
  windowFilled_ = false;
  if (const int error = sys().truncate(file_.fd(), bytes).error) {
    raiseFileFailure(transferNumber(error), file_.path(), "truncate",
                     transferReason(error), where);
  }
  return true;
}

void RecordFile::sync(SourceLocation where) {
  if (const int error = sys().syncData(file_.fd()).error) {
    raiseFileFailure(
        isMediumFull(error) ? ERR_DISK_FULL : transferNumber(error),
        file_.path(), "sync", transferReason(error), where);
  }
}

void RecordFile::startSync() { sys().startWriteback(file_.fd()); }

void RecordFile::close(SourceLocation where) {
  windowFilled_ = false;
  file_.close(where);
}

void RecordFile::release() {
  file_.release();
  windowFilled_ = false;
}

std::uint64_t RecordFile::sizeInRecords(SourceLocation where) const {
  const auto length = static_cast<std::uint64_t>(recordLength_);
  return (sizeInBytes(where) + length - 1) / length;
}

std::uint64_t RecordFile::sizeInBytes(SourceLocation where) const {
  if (!file_.isOpen()) raiseRunError(ERR_BAD_FILE_NAME_OR_NUMBER, where);
  const SysResult<FileStatus> status = sys().status(file_.fd());
  if (!status.ok()) {
    raiseFileFailure(ERR_PATH_FILE_ACCESS, file_.path(), "size",
                     transferReason(status.error), where);
  }
  return status.value.size;
}

}  // namespace badmark
