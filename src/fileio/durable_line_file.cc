#include "fileio/durable_line_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "errors/error_numbers.h"
#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "fileio/errno_map.h"
#include "fileio/file_failure.h"
#include "fileio/quoted_text.h"

namespace badmark {
namespace {

// A refused call: a full disk is 61 whatever the call, a device fault its
// own number, anything else as the record files map it.
std::uint16_t failureNumber(int error, bool opening) {
  // Zero means no device fault, so the later tests apply. The full-disk test must precede the two
  // mappings, since neither gives ERR_DISK_FULL for ENOSPC, EDQUOT or EFBIG.
  if (const std::uint16_t fault = deviceFaultNumber(error)) return fault;
  if (isMediumFull(error)) return ERR_DISK_FULL;
  return opening ? recordOpenNumber(error, RecordOpenStep::OPEN)
                 : transferNumber(error);
}

void nameForDiagnosis(const std::string& path, std::string_view kind) {
  runContext().diagnosis.nameFile(escapedBytes(path),
                                  std::string(kind) + " " + escapedBytes(path));
}

// "logs/a.txt" gives "logs", "a.txt" gives "." and "/a.txt" gives "/", where cutting at the slash
// would leave an empty name. Either kind of slash separates.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

constexpr std::size_t READ_CHUNK = 65536;

constexpr std::uint64_t CUT_LINE_HELD = 1 << 20;

// Far longer than another run holds the lock for its one write.
constexpr std::int64_t APPEND_LOCK_WAIT_MS = 30'000;

// Most lines fit in the first read of a tail: every append reads one.
constexpr std::uint64_t SHORT_TAIL = 4096;

// The last line of the first `size` bytes of the open file `fd`, when it is
// no longer than CUT_LINE_HELD; empty otherwise, or when it cannot be read.
std::string lastLineOf(int fd, std::uint64_t size) {
  for (const std::uint64_t most : {SHORT_TAIL, CUT_LINE_HELD + 1}) {
    const std::uint64_t want = std::min(size, most);
    std::string tail(static_cast<std::size_t>(want), '\0');
    const SysResult<std::size_t> got = sys().pread(
        fd,
        std::span(reinterpret_cast<std::uint8_t*>(tail.data()), tail.size()),
        size - want);
    if (!got.ok() || got.value != tail.size()) return "";
    const std::size_t end = tail.rfind('\n');
    if (end != std::string::npos) return tail.substr(end + 1);
    if (want == size) return want > CUT_LINE_HELD ? "" : tail;
  }
  return "";
}

}  // namespace

void DurableLineFile::fail(std::uint16_t number, std::string operation,
                           std::string reason, SourceLocation where) const {
  raiseFileFailure(number, path_, std::move(operation), std::move(reason),
                   where);
}

void DurableLineFile::open(const std::string& path, std::string_view kind,
                           std::string_view start, SourceLocation where) {
  Platform& platform = sys();
  path_ = path;
  nameForDiagnosis(path, kind);
  // A file that holds something else (a list or a base named by mistake)
  // must not have lines appended to it.
  bool foreign = false;
  const SysResult<int> existing = platform.open(path, Access::READ_ONLY, true);
  created_ = !existing.ok() && isFileMissing(existing.error);
  if (existing.ok()) {
    const SysResult<FileStatus> status = platform.status(existing.value);
    if (status.ok() && status.value.kind == FileKind::REGULAR &&
        status.value.size > 0) {
      std::string first(start.size(), '\0');
      const SysResult<std::size_t> head = platform.pread(
          existing.value,
          std::span(reinterpret_cast<std::uint8_t*>(first.data()),
                    first.size()),
          0);
      foreign = head.ok() && start.substr(0, head.value) !=
                                 std::string_view(first).substr(0, head.value);
    }
    platform.close(existing.value);
  }
  if (foreign) {
    fail(ERR_PATH_FILE_ACCESS, "open",
         "holds something other than " + std::string(kind) + " records", where);
  }

  const SysResult<int> opened = platform.openAppend(path);
  if (!opened.ok()) {
    fail(failureNumber(opened.error, true), "open", openReason(opened.error),
         where);
  }
  file_.hold(opened.value, path,
             [](int error) { return failureNumber(error, false); });
  const SysResult<FileStatus> status = platform.status(file_.fd());
  if (!status.ok() || status.value.kind != FileKind::REGULAR) {
    fail(ERR_PATH_FILE_ACCESS, "open", "is not a regular file", where);
  }
  identity_ = status.value;
}

bool DurableLineFile::lock(const SourceLocation& where) {
  // Windows' sharing mode keeps every other writer out while the file is
  // open, and its locks would refuse the readers too.
  if (WINDOWS_HOST) return false;
  // Another run holds it for one write: asked again, with short pauses.
  std::int64_t pause = 1;
  for (std::int64_t waited = 0;;
       waited += pause, pause = std::min<std::int64_t>(2 * pause, 50)) {
    const int error = sys().lock(file_.fd(), LockKind::EXCLUSIVE).error;
    if (error == 0) return true;
    if (error != EAGAIN && error != EACCES) return false;
    if (waited >= APPEND_LOCK_WAIT_MS) {
      fail(ERR_PERMISSION_DENIED, "lock",
           "another process holds its lock for longer than a write takes",
           where);
    }
    sys().sleepMilliseconds(pause);
  }
}

std::string DurableLineFile::endingOfLastLine() {
  const SysResult<FileStatus> status = sys().status(file_.fd());
  if (!status.ok() || status.value.size == 0) return "";
  std::uint8_t last[1] = {0};
  const SysResult<std::size_t> got =
      sys().pread(file_.fd(), last, status.value.size - 1);
  // What cannot be read is taken as ended, as it was before any check.
  if (!got.ok() || got.value != 1) return "";
  if (last[0] == '\n') {
    if (!cutEnding_) return "";
    return cutEnding_(lastLineOf(file_.fd(), status.value.size - 1), true);
  }
  const std::string line = lastLineOf(file_.fd(), status.value.size);
  return cutEnding_ ? cutEnding_(line, false) : std::string("\n");
}

SysResult<std::size_t> DurableLineFile::appendAlone(
    std::span<const std::uint8_t> bytes, const SourceLocation& where) {
  const bool locked = lock(where);
  std::span<const std::uint8_t> out = bytes;
  ended_ = endingOfLastLine();
  const std::size_t ending = ended_.size();
  if (ending > 0) {
    ended_.append(bytes.begin(), bytes.end());
    out = textBytes(ended_);
  }
  SysResult<std::size_t> put = sys().append(file_.fd(), out);
  if (locked) sys().unlock(file_.fd());
  // The caller counts its own bytes; an ending cut short took none of them.
  put.value = put.value > ending ? put.value - ending : 0;
  return put;
}

void DurableLineFile::put(std::span<const std::uint8_t> bytes,
                          const SourceLocation& where) {
  // Every line produced is out before the file changes.
  flushOutput();
  const SysResult<std::size_t> put = appendAlone(bytes, where);
  if (!put.ok()) {
    fail(failureNumber(put.error, false), "write", transferReason(put.error),
         where);
  }
  if (put.value < bytes.size()) {
    fail(ERR_DISK_FULL, "write",
         "the disk took " + std::to_string(put.value) + " of " +
             std::to_string(bytes.size()) + " bytes",
         where);
  }
}

void DurableLineFile::write(std::string_view line, SourceLocation where) {
  // One write for the line and its end, so that lines appended by two runs
  // at once never interleave.
  line_.assign(line);
  line_.push_back('\n');
  put(textBytes(line_), where);
}

namespace {

// The queued lines go out whenever they reach this: one call for hundreds
// of lines, in memory that stays put from one batch to the next.
constexpr std::size_t QUEUE_CHUNK = 64 * 1024;

}  // namespace

void DurableLineFile::queue(std::string_view line, SourceLocation where) {
  if (queueFailure_) return;
  queued_.append(line);
  queued_.push_back('\n');
  queuedEnds_.push_back(queued_.size());
  if (queued_.size() >= QUEUE_CHUNK) writeChunk(where);
}

FileFailure DurableLineFile::failureOf(const SysResult<std::size_t>& put,
                                       std::size_t size, const char* operation,
                                       const SourceLocation& where) const {
  if (!put.ok()) {
    return {failureNumber(put.error, false), path_, operation,
            transferReason(put.error), where};
  }
  return {ERR_DISK_FULL, path_, operation,
          "the disk took " + std::to_string(put.value) + " of " +
              std::to_string(size) + " bytes",
          where};
}

void DurableLineFile::writeChunk(const SourceLocation& where) {
  flushOutput();
  // O_APPEND keeps another run's lines from coming between these.
  const SysResult<std::size_t> put = appendAlone(textBytes(queued_), where);
  if (!put.ok() || put.value < queued_.size()) {
    // The lines taken whole stay, as if each had been written alone.
    queuedWritten_ += static_cast<std::size_t>(
        std::upper_bound(queuedEnds_.begin(), queuedEnds_.end(), put.value) -
        queuedEnds_.begin());
    queueFailure_ = failureOf(put, queued_.size(), "write", where);
  } else {
    queuedWritten_ += queuedEnds_.size();
  }
  queued_.clear();
  queuedEnds_.clear();
}

DurableLineFile::QueuedOnDisk DurableLineFile::writeQueued(
    SourceLocation where) {
  if (!queued_.empty() && !queueFailure_) writeChunk(where);
  QueuedOnDisk result{std::exchange(queuedWritten_, 0),
                      std::exchange(queueFailure_, std::nullopt)};
  queued_.clear();
  queuedEnds_.clear();
  if (result.lines == 0) return result;
  if (const int error = sys().syncData(file_.fd()).error) {
    // Nothing written since the last sync is known to be on the disk.
    return {0, FileFailure{failureNumber(error, false), path_, "sync",
                           transferReason(error), where}};
  }
  return result;
}

void DurableLineFile::sync(SourceLocation where) {
  if (const int error = sys().syncData(file_.fd()).error) {
    fail(failureNumber(error, false), "sync", transferReason(error), where);
  }
}

void DurableLineFile::syncDirectory(SourceLocation where) {
  // Created through a symbolic link, the file stands where the link
  // leads: that folder holds its new entry.
  std::string path = path_;
  for (int hop = 0; hop < 40; ++hop) {
    const SysResult<std::string> target = sys().readLink(path);
    if (!target.ok()) break;
    const bool rooted = !target.value.empty() && target.value.front() == '/';
    path = rooted ? target.value : directoryOf(path) + "/" + target.value;
  }
  if (const int error = sys().syncDirectory(directoryOf(path)).error) {
    fail(failureNumber(error, false), "sync its directory",
         transferReason(error), where);
  }
}

void DurableLineFile::close(SourceLocation where) { file_.close(where); }

void LineFileReader::open(const std::string& path, std::string_view kind,
                          std::size_t maxLine, SourceLocation where) {
  Platform& platform = sys();
  maxLine_ = maxLine;
  nameForDiagnosis(path, kind);
  // Non-blocking, so that a FIFO is refused rather than waited on.
  const SysResult<int> opened = platform.open(path, Access::READ_ONLY, true);
  if (!opened.ok()) {
    raiseFileFailure(recordOpenNumber(opened.error, RecordOpenStep::REOPEN),
                     path, "open", openReason(opened.error), where);
  }
  file_.hold(opened.value, path);
  const SysResult<FileStatus> status = platform.status(file_.fd());
  if (!status.ok() || status.value.kind != FileKind::REGULAR) {
    raiseFileFailure(ERR_PATH_FILE_ACCESS, path, "open",
                     "is not a regular file", where);
  }
  identity_ = status.value;
}

bool LineFileReader::fill(const SourceLocation& where) {
  // next() takes every byte held before it asks for more: the chunk is read
  // straight into the buffer's own room, which is made once.
  at_ = 0;
  buffer_.resize(READ_CHUNK);
  const SysResult<std::size_t> got = sys().read(
      file_.fd(), std::span(reinterpret_cast<std::uint8_t*>(buffer_.data()),
                            buffer_.size()));
  if (!got.ok()) {
    buffer_.clear();
    raiseFileFailure(transferNumber(got.error), file_.path(), "read",
                     transferReason(got.error), where);
  }
  buffer_.resize(got.value);
  return got.value > 0;
}

LineFileReader::Line LineFileReader::next(std::string& text,
                                          SourceLocation where) {
  text.clear();
  bool tooLong = false;
  for (;;) {
    const std::size_t end = buffer_.find('\n', at_);
    const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
    // Only up to the bound is held; the rest of a long line is passed over.
    if (!tooLong) {
      // Counts the part held from earlier chunks too. With a bound of 10 and 8 bytes held, 2 more
      // still fit and 3 make the line too long.
      if (text.size() + (stop - at_) > maxLine_) {
        tooLong = true;
        text.clear();
      } else {
        text.append(buffer_, at_, stop - at_);
      }
    }
    if (end != std::string::npos) {
      at_ = end + 1;
      return tooLong ? Line::TOO_LONG : Line::WHOLE;
    }
    // This piece is already copied or given up, so it is marked consumed and the line goes on in
    // the next chunk.
    at_ = buffer_.size();
    if (!fill(where)) {
      if (tooLong) return Line::TOO_LONG;
      // A file whose last byte is LF leaves nothing here and gives END; leftover text is a last
      // line without its LF.
      return text.empty() ? Line::END : Line::UNENDED;
    }
  }
}

void LineFileReader::close(SourceLocation where) { file_.close(where); }

}  // namespace badmark
