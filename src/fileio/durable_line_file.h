#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/source_location.h"
#include "fileio/file_failure.h"
#include "fileio/file_handle.h"
#include "platform/platform.h"

namespace badmark {

// A text file of lines that is only ever appended to, each line on the
// disk once synced. Opened with O_APPEND|O_CREAT, mode 0644, never
// truncated. Other runs may append to it at the same time: each write is
// made under an exclusive lock on the file, and first ends a last line
// that a run stopped by a crash or a full disk left cut short, whenever
// that happened. Any failure ends the run as a run error naming the file:
// 61 when the disk is full or took part of a line, a device fault its own
// number, 70 when another holds the lock for longer than any write takes,
// anything else as the record files map it.
class DurableLineFile {
 public:
  DurableLineFile() = default;
  DurableLineFile(const DurableLineFile&) = delete;
  DurableLineFile& operator=(const DurableLineFile&) = delete;

  // Opens `path`, named `kind` ("journal") in a failure's note, for
  // appending; nothing is written. An existing file that is not empty must
  // begin with `start` (or with its first bytes, for a first line cut
  // short), and any file must be a regular one: otherwise 75.
  void open(const std::string& path, std::string_view kind,
            std::string_view start,
            SourceLocation where = SourceLocation::current());
  bool isOpen() const { return file_.isOpen(); }
  // Whether the open created the file.
  bool created() const { return created_; }
  // What ends a last line found cut short, from its bytes (empty when it
  // is longer than a journal's longest line, 1 MiB): the bytes written
  // right before the next lines. Asked too of a last line that has its
  // line end (`ended`), which a torn ending may have kept alone: what must
  // come between it and the next lines, mostly nothing. Without one, a
  // line end, and nothing after an ended line.
  using CutEnding =
      std::function<std::string(std::string_view line, bool ended)>;
  void endCutLinesWith(CutEnding ending) { cutEnding_ = std::move(ending); }
  // Which file is open (device and inode).
  const FileStatus& identity() const { return identity_; }
  // A failure of this file ending the run, with `reason`.
  [[noreturn]] void fail(std::uint16_t number, std::string operation,
                         std::string reason, SourceLocation where) const;

  // Appends `line` and its LF, not yet synced; `line` holds no LF.
  void write(std::string_view line,
             SourceLocation where = SourceLocation::current());
  // Adds `line` (no LF) and its LF to the lines queued for writeQueued.
  // They are written many at a time as they come; a write that fails is
  // answered by writeQueued, and the lines queued after it are dropped.
  void queue(std::string_view line,
             SourceLocation where = SourceLocation::current());
  // What a batch of queued lines came to: how many of the first are on the
  // disk, and, when not all are, the failure that stopped them.
  struct QueuedOnDisk {
    std::size_t lines = 0;
    std::optional<FileFailure> failure;
  };
  // Writes the rest of the lines queued, then puts every line written on
  // the disk; none are queued after. Where the file takes only the first
  // lines whole, those are put on the disk; nothing is raised here.
  [[nodiscard]] QueuedOnDisk writeQueued(
      SourceLocation where = SourceLocation::current());
  // Puts every line written on the disk (fdatasync).
  void sync(SourceLocation where = SourceLocation::current());
  void append(std::string_view line,
              SourceLocation where = SourceLocation::current()) {
    write(line, where);
    sync(where);
  }
  // Puts the file's directory entry on the disk: a file just created is
  // lost by a power loss until it is.
  void syncDirectory(SourceLocation where = SourceLocation::current());
  // Releases the file; does nothing when not open.
  void close(SourceLocation where = SourceLocation::current());

 private:
  void put(std::span<const std::uint8_t> bytes, const SourceLocation& where);
  // Appends `bytes` alone in the file: under its lock, after ending a last
  // line cut short. As the platform's append answers.
  SysResult<std::size_t> appendAlone(std::span<const std::uint8_t> bytes,
                                     const SourceLocation& where);
  // The lock on the file, waited for while another run writes; false where
  // the file system keeps no locks.
  bool lock(const SourceLocation& where);
  // What ends the file's last line, or comes after it when it is ended.
  std::string endingOfLastLine();
  // The lines queued and not yet written, in one write.
  void writeChunk(const SourceLocation& where);
  // The failure of an append of `size` bytes that `put` answered.
  FileFailure failureOf(const SysResult<std::size_t>& put, std::size_t size,
                        const char* operation,
                        const SourceLocation& where) const;

  FileHandle file_;
  // The path named by a failure's note from the start of the open.
  std::string path_;
  bool created_ = false;
  CutEnding cutEnding_;
  std::string ended_;  // a cut line's ending and the bytes after it
  FileStatus identity_;
  std::string line_;  // the line being written, its room reused
  // The lines queued and not yet written, back to back, and where each
  // ends in them; how many lines queued since the last writeQueued are
  // written already, and the write that failed since, if one did.
  std::string queued_;
  std::vector<std::size_t> queuedEnds_;
  std::size_t queuedWritten_ = 0;
  std::optional<FileFailure> queueFailure_;
};

// A regular file read line by line as a stream, so that memory stays flat
// whatever its size. The file joins the open-file registry while open.
class LineFileReader {
 public:
  LineFileReader() = default;
  LineFileReader(const LineFileReader&) = delete;
  LineFileReader& operator=(const LineFileReader&) = delete;

  // Opens the existing file `path`, named `kind` in a failure's note, for
  // reading; 75 when it is not a regular file, else as a record file's
  // open fails. Lines longer than `maxLine` bytes are not held.
  void open(const std::string& path, std::string_view kind, std::size_t maxLine,
            SourceLocation where = SourceLocation::current());
  const FileStatus& identity() const { return identity_; }

  enum class Line {
    WHOLE,     // a line and its LF
    UNENDED,   // the last line, without an LF
    TOO_LONG,  // longer than maxLine: its bytes are passed over
    END,
  };
  // The next line into `text`, without its LF.
  Line next(std::string& text,
            SourceLocation where = SourceLocation::current());
  void close(SourceLocation where = SourceLocation::current());

 private:
  // Refills the buffer; false at the end of the file.
  bool fill(const SourceLocation& where);

  FileHandle file_;
  std::size_t maxLine_ = 0;
  FileStatus identity_;
  std::string buffer_;
  std::size_t at_ = 0;
};

}  // namespace badmark
