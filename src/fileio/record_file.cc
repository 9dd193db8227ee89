#include "fileio/record_file.h"

#include <optional>
#include <string_view>

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/ascii_case.h"
#include "fileio/errno_map.h"
#include "fileio/file_claim.h"
#include "platform/platform.h"

namespace badmark {
namespace {

// Record positions are 32-bit unsigned; a record starting at or beyond
// this cannot be addressed.
constexpr std::uint64_t POSITION_LIMIT = std::uint64_t{1} << 32;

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

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The descriptor of `path` opened for reading and writing. A file missing
// from a directory that exists is created empty first, once; nothing else
// creates, truncates or shortens a file. Non-blocking, so that a FIFO named
// as a record file cannot stall the run before its kind is checked.
int openOrCreate(const std::string& path, const SourceLocation& where) {
  Platform& platform = sys();
  SysResult<int> opened = platform.open(path, Access::READ_WRITE, true);
  if (opened.ok()) return opened.value;
  if (!isFileMissing(opened.error)) {
    raiseRunError(recordOpenNumber(opened.error, RecordOpenStep::OPEN), where);
  }

  const SysResult<FileStatus> directory =
      platform.pathStatus(directoryOf(path));
  if (!directory.ok()) {
    raiseRunError(recordOpenNumber(directory.error, RecordOpenStep::OPEN),
                  where);
  }
  if (directory.value.kind != FileKind::DIRECTORY) {
    raiseRunError(ERR_PATH_NOT_FOUND, where);
  }

  const SysResult<int> created = platform.create(path);
  if (!created.ok()) {
    raiseRunError(recordOpenNumber(created.error, RecordOpenStep::CREATE),
                  where);
  }
  if (const int error = platform.close(created.value).error) {
    raiseRunError(transferNumber(error), where);
  }

  opened = platform.open(path, Access::READ_WRITE, true);
  if (!opened.ok()) {
    raiseRunError(recordOpenNumber(opened.error, RecordOpenStep::REOPEN),
                  where);
  }
  return opened.value;
}

// An existing file only, for reading: a missing one is never created.
int openExisting(const std::string& path, const SourceLocation& where) {
  const SysResult<int> opened = sys().open(path, Access::READ_ONLY, true);
  if (!opened.ok()) {
    raiseRunError(recordOpenNumber(opened.error, RecordOpenStep::REOPEN),
                  where);
  }
  return opened.value;
}

}  // namespace

RecordFile::~RecordFile() {
  // The end of the run closes open files; this only keeps a file that
  // never reached it (a test) from leaking its descriptor.
  if (fd_ >= 0) release();
}

void RecordFile::open(const std::string& path, std::int16_t recordLength,
                      RecordAccess access, SourceLocation where) {
  if (path.empty()) raiseRunError(ERR_BAD_FILE_NAME_OR_NUMBER, where);
  if (!isValidName(path)) raiseRunError(ERR_BAD_FILE_NAME, where);
  if (fd_ >= 0) raiseRunError(ERR_FILE_ALREADY_OPEN, where);
  if (recordLength <= 0) raiseRunError(ERR_ILLEGAL_FUNCTION_CALL, where);
  if (namesDevice(path)) raiseRunError(ERR_DEVICE_UNAVAILABLE, where);

  const bool readOnly = access == RecordAccess::READ_ONLY;
  const int fd =
      readOnly ? openExisting(path, where) : openOrCreate(path, where);
  if (const std::uint16_t refusal = claimOpenedFile(
          fd, readOnly ? LockKind::SHARED : LockKind::EXCLUSIVE)) {
    sys().close(fd);  // the refusal is what the report names
    raiseRunError(refusal, where);
  }

  fd_ = fd;
  recordLength_ = recordLength;
  access_ = access;
  runContext().openFiles.add(this, [this] { close(); });
}

std::uint64_t RecordFile::positionOf(std::int32_t recordNumber,
                                     std::size_t length,
                                     const SourceLocation& where) const {
  // A record number of 0 or below never reaches the file, open or not.
  if (recordNumber <= 0) raiseRunError(ERR_BAD_RECORD_NUMBER, where);
  if (fd_ < 0) raiseRunError(ERR_BAD_FILE_NAME_OR_NUMBER, where);
  const auto recordLength = static_cast<std::size_t>(recordLength_);
  if (length > recordLength) raiseRunError(ERR_BAD_RECORD_LENGTH, where);
  const std::uint64_t position =
      static_cast<std::uint64_t>(recordNumber - 1) * recordLength;
  if (position >= POSITION_LIMIT) raiseRunError(ERR_BAD_RECORD_NUMBER, where);
  return position;
}

void RecordFile::getRecord(std::int32_t recordNumber,
                           std::span<std::uint8_t> buffer,
                           SourceLocation where) {
  const std::uint64_t position = positionOf(recordNumber, buffer.size(), where);
  const SysResult<std::size_t> got = sys().pread(fd_, buffer, position);
  if (!got.ok()) raiseRunError(transferNumber(got.error), where);
  // Whatever the file does not hold from here on reads as zeros.
  for (std::size_t i = got.value; i < buffer.size(); ++i) {
    buffer[i] = 0;
  }
}

void RecordFile::putRecord(std::int32_t recordNumber,
                           std::span<const std::uint8_t> buffer,
                           SourceLocation where) {
  const std::uint64_t position = positionOf(recordNumber, buffer.size(), where);
  // A write through a read-only file is a fault of the caller; it must
  // stop the run, never pass for a mark that was made.
  if (access_ == RecordAccess::READ_ONLY) {
    raiseRunError(ERR_PATH_FILE_ACCESS, where);
  }
  const SysResult<std::size_t> put = sys().pwrite(fd_, buffer, position);
  if (!put.ok() && !isMediumFull(put.error)) {
    raiseRunError(transferNumber(put.error), where);
  }
  // A short count and a full medium are one failure: the file is given
  // back before the run ends, so nothing more is attempted on it.
  if (!put.ok() || put.value < buffer.size()) {
    release();
    raiseRunError(ERR_DISK_FULL, where);
  }
}

void RecordFile::close(SourceLocation where) {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  runContext().openFiles.remove(this);
  if (const int error = sys().close(fd).error) {
    raiseRunError(transferNumber(error), where);
  }
}

void RecordFile::release() {
  runContext().openFiles.remove(this);
  sys().close(fd_);
  fd_ = -1;
}

std::uint64_t RecordFile::sizeInRecords(SourceLocation where) const {
  const auto length = static_cast<std::uint64_t>(recordLength_);
  return (sizeInBytes(where) + length - 1) / length;
}

std::uint64_t RecordFile::sizeInBytes(SourceLocation where) const {
  if (fd_ < 0) raiseRunError(ERR_BAD_FILE_NAME_OR_NUMBER, where);
  const SysResult<FileStatus> status = sys().status(fd_);
  if (!status.ok()) raiseRunError(ERR_PATH_FILE_ACCESS, where);
  return status.value.size;
}

}  // namespace badmark
