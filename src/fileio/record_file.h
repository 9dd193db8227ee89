#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "errors/source_location.h"

namespace badmark {

// How a record file is opened. READ_WRITE takes an exclusive lock and
// creates a missing file; READ_ONLY takes a shared lock, never creates a
// file and refuses every write.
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

  // Opens `path` with records of `recordLength` bytes, creating it empty
  // when it is missing from a directory that exists. The contents of an
  // existing file are left as they are. READ_ONLY opens only an existing
  // file (53 when it is gone), under a shared lock.
  void open(const std::string& path, std::int16_t recordLength,
            RecordAccess access = RecordAccess::READ_WRITE,
            SourceLocation where = SourceLocation::current());
  // Reads the first `buffer.size()` bytes of record `recordNumber`. Bytes
  // past the end of the file read as zeros; callers never see a short read.
  void getRecord(std::int32_t recordNumber, std::span<std::uint8_t> buffer,
                 SourceLocation where = SourceLocation::current());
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
  std::uint64_t positionOf(std::int32_t recordNumber, std::size_t length,
                           const SourceLocation& where) const;
  // Releases the handle without raising, for a failure already being raised.
  void release();

  int fd_ = -1;
  std::int16_t recordLength_ = 0;
  RecordAccess access_ = RecordAccess::READ_WRITE;
};

}  // namespace badmark
