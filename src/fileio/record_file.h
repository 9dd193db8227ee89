#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "errors/source_location.h"
#include "fileio/file_claim.h"

namespace badmark {

// How a record file is opened. READ_WRITE takes an exclusive lock;
// READ_ONLY takes a shared lock and refuses every write.
enum class RecordAccess { READ_WRITE, READ_ONLY };

// A file of fixed-length records numbered from 1. Opened READ_WRITE it is
// for this run's use alone: an exclusive lock on the whole file, held by
// this open file description, keeps every cooperating user out while it is
// open. Opened READ_ONLY it is shared with other readers and refuses every
// write. Each record transfer goes to the file at once; nothing is cached.
// Every failure ends the run.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  enum class OpenResult { OPENED, MISSING, LOCKED };
  // What a lock that another process still holds once the wait is up does:
  // end the run with 70, or leave the file closed and answer LOCKED.
  enum class IfLocked { END_RUN, ANSWER };

  // Opens the existing file `path` with records of `recordLength` bytes,
  // its contents left as they are. A file is never created: a base that
  // vanished must not come back empty and pass for one with nothing to
  // mark. MISSING when no file stands at `path` at the open (removed since
  // it was found): nothing is opened and nothing raised, so that the caller
  // ends as it does for a file it never found. A lock held by another
  // process is tried again for `wait`. Every other failure ends the run.
  [[nodiscard]] OpenResult openIfPresent(
      const std::string& path, std::int16_t recordLength,
      RecordAccess access = RecordAccess::READ_WRITE, LockWait wait = {},
      IfLocked ifLocked = IfLocked::END_RUN,
      SourceLocation where = SourceLocation::current());
  // As openIfPresent, with a missing file a failure as well: 53, or 76
  // when a directory of the path is missing too.
  void open(const std::string& path, std::int16_t recordLength,
            RecordAccess access = RecordAccess::READ_WRITE, LockWait wait = {},
            SourceLocation where = SourceLocation::current());
  // Reads the first `buffer.size()` bytes of record `recordNumber`. Bytes
  // past the end of the file read as zeros; callers never see a short read.
  void getRecord(std::int32_t recordNumber, std::span<std::uint8_t> buffer,
                 SourceLocation where = SourceLocation::current());
  // As getRecord, always from the file itself.
  void getRecordAlone(std::int32_t recordNumber, std::span<std::uint8_t> buffer,
                      SourceLocation where = SourceLocation::current());
  // Whether record `recordNumber` (1 or above) starts within the 4 GiB a
  // record file addresses; a transfer of one that does not ends the run.
  bool reaches(std::int32_t recordNumber) const;
  // Writes `buffer` at the start of record `recordNumber`; the bytes are in
  // the file when it returns. A write the medium cannot take closes the
  // file, then ends the run with 61.
  void putRecord(std::int32_t recordNumber,
                 std::span<const std::uint8_t> buffer,
                 SourceLocation where = SourceLocation::current());
  // Releases the file; does nothing when not open. A failing close
  // releases it all the same and then ends the run.
  void close(SourceLocation where = SourceLocation::current());

  bool isOpen() const { return fd_ >= 0; }

  // The number of records the file holds now, a cut last record counted
  // whole; 52 when not open.
  std::uint64_t sizeInRecords(
      SourceLocation where = SourceLocation::current()) const;
  // The file's length in bytes now; 52 when not open.
  std::uint64_t sizeInBytes(
      SourceLocation where = SourceLocation::current()) const;

 private:
  // The byte position of the record, after the checks every transfer
  // makes in their fixed order.
  // `verb` ("read", "write") names the transfer in a failure's note.
  std::uint64_t positionOf(std::int32_t recordNumber, std::size_t length,
                           const char* verb, const SourceLocation& where) const;
  // Releases the handle without raising, for a failure already being raised.
  void release();

  int fd_ = -1;
  // The host path opened, for the diagnostic of a failure.
  std::string path_;
  std::int16_t recordLength_ = 0;
  RecordAccess access_ = RecordAccess::READ_WRITE;
};

}  // namespace badmark
