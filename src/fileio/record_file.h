#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "errors/source_location.h"
#include "fileio/file_claim.h"
#include "fileio/file_failure.h"
#include "fileio/file_handle.h"

namespace badmark {

// The read window of a base's files while they are held: large enough that
// the calls cost little beside the bytes, small enough to stay in cache.
inline constexpr std::size_t READ_WINDOW_BYTES = 256 * 1024;

// How a record file is opened. READ_WRITE takes an exclusive lock;
// READ_ONLY takes a shared lock and refuses every write.
enum class RecordAccess { READ_WRITE, READ_ONLY };

// A file of fixed-length records numbered from 1. Opened READ_WRITE it is
// for this run's use alone: an exclusive lock on the whole file, held by
// this open file description, keeps every cooperating user out while it is
// open. Opened READ_ONLY it is shared with other readers and refuses every
// write. Each write goes to the file at once. Reads go to the file too,
// unless a read window is set: then a walk through the file reads it in
// blocks, and every write goes into the block as well as to the file, so
// a read gives what the file holds as long as no writer ignores the lock.
// Every failure ends the run.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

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
  // From now on records are read through a window of `bytes` (0: each
  // alone). A record read just after the window, or less than a window
  // beyond it, fills the window from that record on; any other is read
  // alone. A window that cannot be read is read record by record, so that
  // a read fails only at a record the caller asks for.
  void setReadWindow(std::size_t bytes);
  // Reads the first `buffer.size()` bytes of record `recordNumber`. Bytes
  // past the end of the file read as zeros; callers never see a short read.
  void getRecord(std::int32_t recordNumber, std::span<std::uint8_t> buffer,
                 SourceLocation where = SourceLocation::current()) {
    if (const std::uint8_t* held = heldInWindow(recordNumber, buffer.size())) {
      std::copy_n(held, buffer.size(), buffer.begin());
      return;
    }
    getRecordPastWindow(recordNumber, buffer, where);
  }
  // The same for a buffer of a length known here: a walk's every read, a
  // record the window holds copied inline by fixed moves, not a call.
  template <std::size_t N>
  requires(N != std::dynamic_extent) void getRecord(
      std::int32_t recordNumber, std::span<std::uint8_t, N> buffer,
      SourceLocation where = SourceLocation::current()) {
    if (const std::uint8_t* held = heldInWindow(recordNumber, N)) {
      std::memcpy(buffer.data(), held, N);
      return;
    }
    getRecordPastWindow(recordNumber, buffer, where);
  }
  // Record `recordNumber`'s first `length` bytes as getRecord reads them,
  // without copying those the window holds: a view of the window, or of
  // the file's own buffer for a record read alone, valid until the file's
  // next read, write or close.
  std::span<const std::uint8_t> viewRecord(
      std::int32_t recordNumber, std::size_t length,
      SourceLocation where = SourceLocation::current()) {
    if (const std::uint8_t* held = heldInWindow(recordNumber, length)) {
      return {held, length};
    }
    return viewPastWindow(recordNumber, length, where);
  }
  // As getRecord, always from the file itself; the window takes the bytes
  // read.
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
  // While `into` is set, a read the system refuses is noted there (the
  // first only) and reads as zeros instead of ending the run: a walk makes
  // what it decided before the failure ends the run. Null: reads raise.
  void answerReadFailures(std::optional<FileFailure>* into) {
    answered_ = into;
  }
  // The failure of a transfer of record `recordNumber`, which lies beyond
  // what a record file addresses.
  FileFailure beyondReach(std::int32_t recordNumber, const char* verb,
                          SourceLocation where) const;
  // Cuts the file to its first `bytes` when it is `from` bytes long right
  // then, and answers whether it did; the length is on the disk with the
  // next sync. A failure ends the run.
  bool truncateFrom(std::uint64_t from, std::uint64_t bytes,
                    SourceLocation where = SourceLocation::current());
  // Puts every record written on the disk (fdatasync); a failure ends the
  // run.
  void sync(SourceLocation where = SourceLocation::current());
  // Starts putting the records written so far on the disk, not waiting:
  // the next sync then waits for less.
  void startSync();
  // Releases the file; does nothing when not open. A failing close
  // releases it all the same and then ends the run.
  void close(SourceLocation where = SourceLocation::current());

  bool isOpen() const { return file_.isOpen(); }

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
  // Record positions are 32-bit unsigned; a record starting at or beyond
  // this cannot be addressed.
  static constexpr std::uint64_t POSITION_LIMIT = std::uint64_t{1} << 32;

  // Where the filled window holds all `length` bytes of a record that
  // passes every check a transfer makes; null for any other.
  const std::uint8_t* heldInWindow(std::int32_t recordNumber,
                                   std::size_t length) const {
    const auto recordLength = static_cast<std::uint64_t>(recordLength_);
    if (!windowFilled_ || recordNumber <= 0 || length > recordLength) {
      return nullptr;
    }
    const std::uint64_t position =
        static_cast<std::uint64_t>(recordNumber - 1) * recordLength;
    if (position >= POSITION_LIMIT || position < windowStart_ ||
        position + length > windowStart_ + window_.size()) {
      return nullptr;
    }
    return window_.data() + (position - windowStart_);
  }
  // getRecord for a record the window does not hold yet.
  void getRecordPastWindow(std::int32_t recordNumber,
                           std::span<std::uint8_t> buffer,
                           const SourceLocation& where);
  std::span<const std::uint8_t> viewPastWindow(std::int32_t recordNumber,
                                               std::size_t length,
                                               const SourceLocation& where);
  // Releases the handle without raising, for a failure already being raised.
  void release();
  // The record at `position` read alone into `buffer`.
  void readAlone(std::int32_t recordNumber, std::uint64_t position,
                 std::span<std::uint8_t> buffer, const SourceLocation& where);
  // Whether the window holds `length` bytes at `position`, after filling it
  // there when the walk has reached it; false when they are to be read
  // alone.
  bool windowHolds(std::uint64_t position, std::size_t length);
  // Bytes read or written at `position` put into the window where it holds
  // them.
  void intoWindow(std::uint64_t position, std::span<const std::uint8_t> bytes);

  // The descriptor, and the host path opened for the diagnostic of a
  // failure.
  FileHandle file_;
  std::int16_t recordLength_ = 0;
  RecordAccess access_ = RecordAccess::READ_WRITE;
  // The window: the file's bytes from windowStart_, zeros past its end.
  std::vector<std::uint8_t> window_;
  std::uint64_t windowStart_ = 0;
  bool windowFilled_ = false;
  // Where a window read failed: records from there up to the end it would
  // have had are read alone.
  std::uint64_t aloneFrom_ = 0;
  std::uint64_t aloneUntil_ = 0;
  // A record viewed that the window does not hold.
  std::vector<std::uint8_t> viewed_;
  std::optional<FileFailure>* answered_ = nullptr;
};

}  // namespace badmark
